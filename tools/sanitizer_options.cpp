// Sanitizer settings built into every program of the sanitizer builds
// (tools/test-sanitizers.sh links this file in), so that they hold also where
// a test starts the program with an environment of its own. ASAN_OPTIONS and
// the like still override them.
//
// Any report ends the program at once with a status of its own.
extern "C" {

const char* __asan_default_options() {
  return "halt_on_error=1:exitcode=86:detect_stack_use_after_return=1:"
         "check_initialization_order=1:strict_init_order=1:strict_string_checks=1";
}

const char* __ubsan_default_options() { return "halt_on_error=1:exitcode=87:print_stacktrace=1"; }

const char* __tsan_default_options() { return "halt_on_error=1:exitcode=66:second_deadlock_stack=1"; }
}
