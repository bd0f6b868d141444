/* A program that runs the launcher on a folder and reads how the run ended, as a calling
 * program should: the exit status is the outcome; the "ErrorCode: N" line is the last one in the
 * raw bytes of standard output (a script may print a line of its own that starts the same way).
 * By default the launcher's own lines are UTF-16LE (no byte-order mark, CR LF) amid the
 * script's UTF-8; with LANDMARK_LAUNCHER_OUTPUT=utf-8 (or utf8) in the environment the launcher
 * inherits, the whole stream is UTF-8.
 *
 * Both standard streams come through pipes, each read to its end at the same time (standard
 * error on a thread of its own, as .NET's BeginErrorReadLine does): a pipe that nobody reads
 * fills after a few kilobytes, and the launcher then waits for ever to write a traceback.
 *
 * Build: x86_64-w64-mingw32-gcc -municode -o caller.exe caller.c (MSVC: cl caller.c)
 * Usage: caller LAUNCHER_EXE FOLDER
 * Writes "exit status: N" and "ErrorCode line: ErrorCode: N" (UTF-8) to standard output and the
 * launcher's standard error to its own; ends with 0 when both name the same outcome, 1 when
 * they differ or the line is missing, 2 when the run failed. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* Appends `argument` to `line` quoted as CommandLineToArgvW and the C runtime read it back:
 * backslashes are doubled only in front of a quote. `line` has room for it. */
static void AppendQuoted(wchar_t *line, const wchar_t *argument) {
  size_t at = wcslen(line);
  line[at++] = L'"';
  for (const wchar_t *p = argument;; ++p) {
    size_t backslashes = 0;
    while (*p == L'\\') {
      ++backslashes;
      ++p;
    }
    if (*p == L'\0' || *p == L'"') {
      /* Before the closing quote or a quote of the text, each backslash is doubled. */
      for (size_t i = 0; i < backslashes * 2; ++i) line[at++] = L'\\';
      if (*p == L'\0') break;
      line[at++] = L'\\';
      line[at++] = L'"';
    } else {
      for (size_t i = 0; i < backslashes; ++i) line[at++] = L'\\';
      line[at++] = *p;
    }
  }
  line[at++] = L'"';
  line[at] = L'\0';
}

static void WriteText(const char *text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)strlen(text), &written, NULL);
}

/* The last occurrence of `needle` (`size` bytes) in `bytes`, or NULL. */
static const unsigned char *FindLastBytes(const unsigned char *bytes, size_t length,
                                          const unsigned char *needle, size_t size) {
  for (size_t at = length; at >= size; --at) {
    if (memcmp(bytes + at - size, needle, size) == 0) return bytes + at - size;
  }
  return NULL;
}

/* A pipe's bytes, read to its end. */
struct Bytes {
  HANDLE from;
  unsigned char *data;
  size_t length;
  int failed;
};

static DWORD WINAPI ReadToEnd(LPVOID parameter) {
  struct Bytes *bytes = parameter;
  size_t capacity = 64 * 1024;
  bytes->data = malloc(capacity);
  for (;;) {
    if (bytes->data == NULL) {
      bytes->failed = 1;
      return 0;
    }
    DWORD got = 0;
    if (!ReadFile(bytes->from, bytes->data + bytes->length, (DWORD)(capacity - bytes->length),
                  &got, NULL) ||
        got == 0) {
      return 0; /* ERROR_BROKEN_PIPE: every write end is closed */
    }
    bytes->length += got;
    if (bytes->length == capacity) {
      capacity *= 2;
      unsigned char *grown = realloc(bytes->data, capacity);
      if (grown == NULL) free(bytes->data);
      bytes->data = grown;
    }
  }
}

/* The launcher's "ErrorCode: N" line of the output, as UTF-8 in `line`; 0 when there is none.
 * It is the last one: whatever the script printed came before it. */
static int FindErrorCodeLine(const unsigned char *bytes, size_t length, int utf8, char *line,
                             size_t room) {
  static const char text[] = "ErrorCode: ";
  const size_t unit = utf8 ? 1 : 2;
  unsigned char needle[2 * sizeof text];
  size_t size = 0;
  for (const char *c = text; *c != '\0'; ++c) {
    needle[size++] = (unsigned char)*c;
    if (!utf8) needle[size++] = 0; /* UTF-16LE: the high byte of an ASCII unit */
  }
  const unsigned char *start = FindLastBytes(bytes, length, needle, size);
  if (start == NULL) return 0;
  size_t taken = 0;
  /* The line is ASCII: one byte per unit, up to the CR that starts its CR LF. */
  for (const unsigned char *p = start; p + unit <= bytes + length && *p != '\r'; p += unit) {
    if (taken + 1 >= room) break;
    line[taken++] = (char)*p;
  }
  line[taken] = '\0';
  return 1;
}

int wmain(int argc, wchar_t **argv) {
  if (argc != 3) {
    WriteText("usage: caller LAUNCHER_EXE FOLDER\n");
    return 2;
  }
  const wchar_t *mode = _wgetenv(L"LANDMARK_LAUNCHER_OUTPUT");
  const int utf8 = mode != NULL && (_wcsicmp(mode, L"utf-8") == 0 || _wcsicmp(mode, L"utf8") == 0);

  /* Standard output and standard error through pipes whose write ends alone the launcher
   * inherits; standard input from NUL (a passed folder is never read from it). */
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
  HANDLE outRead = NULL, outWrite = NULL, errRead = NULL, errWrite = NULL;
  if (!CreatePipe(&outRead, &outWrite, &inheritable, 0) ||
      !SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0) ||
      !CreatePipe(&errRead, &errWrite, &inheritable, 0) ||
      !SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0)) {
    WriteText("CreatePipe failed\n");
    return 2;
  }
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, NULL);
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;

  const size_t room = 2 * (wcslen(argv[1]) + wcslen(argv[2])) + 16;
  wchar_t *commandLine = calloc(room, sizeof *commandLine);
  if (commandLine == NULL) return 2;
  AppendQuoted(commandLine, argv[1]);
  wcscat(commandLine, L" ");
  AppendQuoted(commandLine, argv[2]);

  PROCESS_INFORMATION process;
  if (!CreateProcessW(argv[1], commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &startup,
                      &process)) {
    WriteText("CreateProcessW failed\n");
    return 2;
  }
  /* A pipe ends when the launcher and whatever inherited its write end have closed it. */
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(nul);
  CloseHandle(process.hThread);

  struct Bytes out = {outRead, NULL, 0, 0};
  struct Bytes err = {errRead, NULL, 0, 0};
  HANDLE errReader = CreateThread(NULL, 0, ReadToEnd, &err, 0, NULL);
  if (errReader == NULL) {
    WriteText("CreateThread failed\n");
    return 2;
  }
  ReadToEnd(&out);
  WaitForSingleObject(errReader, INFINITE);
  CloseHandle(errReader);
  CloseHandle(outRead);
  CloseHandle(errRead);
  if (out.failed || err.failed) return 2;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  const unsigned char *bytes = out.data;
  const size_t length = out.length;

  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), err.data, (DWORD)err.length, &written, NULL);
  char text[96];
  snprintf(text, sizeof text, "exit status: %ld\n", (long)(LONG)status);
  WriteText(text);
  if (utf8) {
    const int valid = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, (const char *)bytes,
                                          (int)length, NULL, 0) > 0;
    WriteText(valid ? "stream: UTF-8 throughout\n" : "stream: not UTF-8\n");
  }
  char line[64];
  if (!FindErrorCodeLine(bytes, length, utf8, line, sizeof line)) {
    WriteText("ErrorCode line: none\n");
    return 1;
  }
  snprintf(text, sizeof text, "ErrorCode line: %s\n", line);
  WriteText(text);
  return atol(line + strlen("ErrorCode: ")) == (long)(LONG)status ? 0 : 1;
}
