# The environment root as the executable holds it: a wide string literal generated from the
# CMake value, never the value pasted into C++ source, so that a root written the Windows way
# (`..\env`, `C:\new\temp`) keeps every backslash. A value that cannot be a path on the target
# ends the configure step with a message that says why.

# launcher_env_root_literal(value system out_var)
# Sets out_var to a C++ wide string literal naming `value`, for a target of CMAKE_SYSTEM_NAME
# `system`. ASCII letters and digits stay as they are, other ASCII characters become three-digit
# octal escapes and everything else a \U escape of its code point: no escape can run into the
# next character, and no source character set is involved.
function(launcher_env_root_literal value system out_var)
  set(refused "LAUNCHER_ENV_ROOT \"${value}\" cannot be the environment root")
  if(value STREQUAL "")
    message(FATAL_ERROR "LAUNCHER_ENV_ROOT is empty: set it to the environment's folder, "
                        "absolute or relative to the launcher's folder (`.` for that folder).")
  endif()
  string(HEX "${value}" hex)
  string(LENGTH "${hex}" hex_length)
  set(literal "L\"")
  set(at 0)
  set(index 0)  # characters before this one
  while(at LESS hex_length)
    string(SUBSTRING "${hex}" ${at} 2 byte_hex)
    math(EXPR lead "0x${byte_hex}")
    math(EXPR at "${at} + 2")
    # The length of the UTF-8 sequence this byte starts, and the code point bits it carries.
    if(lead LESS 128)
      set(follow 0)
      set(code ${lead})
      set(least 0)
    elseif(lead GREATER_EQUAL 194 AND lead LESS 224)
      set(follow 1)
      math(EXPR code "${lead} & 31")
      set(least 128)
    elseif(lead GREATER_EQUAL 224 AND lead LESS 240)
      set(follow 2)
      math(EXPR code "${lead} & 15")
      set(least 2048)
    elseif(lead GREATER_EQUAL 240 AND lead LESS 245)
      set(follow 3)
      math(EXPR code "${lead} & 7")
      set(least 65536)
    else()
      message(FATAL_ERROR "${refused}: it is not UTF-8 text.")
    endif()
    while(follow GREATER 0)
      math(EXPR follow "${follow} - 1")
      if(NOT at LESS hex_length)
        message(FATAL_ERROR "${refused}: it is not UTF-8 text.")
      endif()
      string(SUBSTRING "${hex}" ${at} 2 byte_hex)
      math(EXPR continuation "0x${byte_hex}")
      math(EXPR at "${at} + 2")
      if(continuation LESS 128 OR continuation GREATER_EQUAL 192)
        message(FATAL_ERROR "${refused}: it is not UTF-8 text.")
      endif()
      math(EXPR code "(${code} << 6) | (${continuation} & 63)")
    endwhile()
    if(code LESS least OR code GREATER 1114111 OR (code GREATER_EQUAL 55296 AND code LESS 57344))
      message(FATAL_ERROR "${refused}: it is not UTF-8 text.")
    endif()
    # Control characters name nothing a person meant, and a quote cannot be in a name on
    # Windows; on Linux it is refused too, as it would only be a mistake in the command line.
    if(code LESS 32 OR (code GREATER_EQUAL 127 AND code LESS 160))
      message(FATAL_ERROR "${refused}: it holds a control character (code ${code}).")
    endif()
    if(code EQUAL 34)
      message(FATAL_ERROR "${refused}: it holds a double quote.")
    endif()
    set(character "")
    if(code LESS 128)
      string(ASCII ${code} character)
    endif()
    if(system STREQUAL "Windows")
      if(character MATCHES "[<>|?*]")
        message(FATAL_ERROR "${refused}: Windows allows no `${character}` in a path.")
      endif()
      # A colon only ends a drive letter, and a drive letter is followed by a separator: `C:env`
      # would name a folder relative to whatever that drive's current folder is.
      if(code EQUAL 58 AND NOT (index EQUAL 1 AND value MATCHES "^[A-Za-z]:[/\\\\]"))
        message(FATAL_ERROR "${refused}: on Windows a colon may only follow the drive letter "
                            "of an absolute root (`C:\\envs\\name` or `C:/envs/name`).")
      endif()
    endif()
    if(code LESS 128)
      if(character MATCHES "[A-Za-z0-9]")
        string(APPEND literal "${character}")
      else()
        math(EXPR high "${code} >> 6")
        math(EXPR middle "(${code} >> 3) & 7")
        math(EXPR low "${code} & 7")
        string(APPEND literal "\\${high}${middle}${low}")
      endif()
    else()
      math(EXPR code_hex "${code}" OUTPUT_FORMAT HEXADECIMAL)
      string(SUBSTRING "${code_hex}" 2 -1 digits)
      string(LENGTH "${digits}" digit_count)
      while(digit_count LESS 8)
        string(PREPEND digits "0")
        math(EXPR digit_count "${digit_count} + 1")
      endwhile()
      string(APPEND literal "\\U${digits}")
    endif()
    math(EXPR index "${index} + 1")
  endwhile()
  string(APPEND literal "\"")
  set(${out_var} "${literal}" PARENT_SCOPE)
endfunction()

# launcher_env_root_header(target value)
# Gives `target` the header launcher_env_root.h, which defines LAUNCHER_ENV_ROOT as the literal.
function(launcher_env_root_header target value)
  launcher_env_root_literal("${value}" "${CMAKE_SYSTEM_NAME}" literal)
  set(folder "${CMAKE_BINARY_DIR}/env-root/${target}")
  file(CONFIGURE OUTPUT "${folder}/launcher_env_root.h"
       CONTENT "// Generated by CMake from LAUNCHER_ENV_ROOT: the environment root, each character
// that is not a letter or digit written as its escape.
#pragma once
#define LAUNCHER_ENV_ROOT @literal@
" @ONLY)
  target_include_directories(${target} PRIVATE "${folder}")
endfunction()

# Run as a script (`cmake -DVALUE=... -DSYSTEM=Windows -P LauncherEnvRoot.cmake`), it prints the
# literal or refuses the value: the configure step's check, tried without configuring a tree.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  launcher_env_root_literal("${VALUE}" "${SYSTEM}" literal)
  message("${literal}")
endif()
