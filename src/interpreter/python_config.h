// CPython 3.10's configuration structures, PyPreConfig and PyConfig, as the launcher fills them
// before the interpreter starts. Field for field as CPython 3.10 declares them; where CPython's
// own headers are present a test holds every field the launcher uses, and the sizes, to them.
// A later CPython changes these layouts: a new version is a new declaration here.
#pragma once

#include <type_traits>

#include "interpreter/python_abi.h"
#include "platform/native_family.h"

// A field CPython declares only in its Windows builds; elsewhere it takes no room.
struct AbsentField {};
template <typename T>
using WindowsOnlyField =
    std::conditional_t<NATIVE_SYSTEM_FAMILY == SystemFamily::kWindows, T, AbsentField>;

// PyWideStringList.
struct WideStringList {
  PySsize length;
  wchar_t** items;
};

// PyPreConfig: the locale and UTF-8 mode, fixed before anything else of the interpreter.
struct PythonPreConfig {
  int _config_init;
  int parse_argv;
  int isolated;
  int use_environment;
  int configure_locale;
  int coerce_c_locale;
  int coerce_c_locale_warn;
  [[no_unique_address]] WindowsOnlyField<int> legacy_windows_fs_encoding;
  int utf8_mode;
  int dev_mode;
  int allocator;
};

// PyConfig.
struct PythonConfig {
  int _config_init;
  int isolated;
  int use_environment;
  int dev_mode;
  int install_signal_handlers;
  int use_hash_seed;
  unsigned long hash_seed;
  int faulthandler;
  int tracemalloc;
  int import_time;
  int show_ref_count;
  int dump_refs;
  int malloc_stats;
  wchar_t* filesystem_encoding;
  wchar_t* filesystem_errors;
  wchar_t* pycache_prefix;
  int parse_argv;
  WideStringList orig_argv;
  WideStringList argv;
  WideStringList xoptions;
  WideStringList warnoptions;
  int site_import;
  int bytes_warning;
  int warn_default_encoding;
  int inspect;
  int interactive;
  int optimization_level;
  int parser_debug;
  int write_bytecode;
  int verbose;
  int quiet;
  int user_site_directory;
  int configure_c_stdio;
  int buffered_stdio;
  wchar_t* stdio_encoding;
  wchar_t* stdio_errors;
  [[no_unique_address]] WindowsOnlyField<int> legacy_windows_stdio;
  wchar_t* check_hash_pycs_mode;
  int pathconfig_warnings;
  wchar_t* program_name;
  wchar_t* pythonpath_env;
  wchar_t* home;
  wchar_t* platlibdir;
  int module_search_paths_set;
  WideStringList module_search_paths;
  wchar_t* executable;
  wchar_t* base_executable;
  wchar_t* prefix;
  wchar_t* base_prefix;
  wchar_t* exec_prefix;
  wchar_t* base_exec_prefix;
  int skip_source_first_line;
  wchar_t* run_command;
  wchar_t* run_module;
  wchar_t* run_filename;
  int _install_importlib;
  int _init_main;
  int _isolated_interpreter;
};
