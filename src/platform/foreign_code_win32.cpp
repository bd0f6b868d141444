#include "platform/foreign_code.h"

// The exception's own run time hands it to this frame's, the launcher's, which terminates.
void RunForeignCode(void (*code)(void* context), void* context) noexcept { code(context); }
