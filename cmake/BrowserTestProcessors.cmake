# Read by ctest as it loads the tests (a TEST_INCLUDE_FILES script), not at
# configure time: sets project_browser_test_processors, the processors a test
# that starts the real browser counts as. The browser's own processes start
# beside the test, so each such test takes half the run's parallel level
# (CTEST_PARALLEL_LEVEL, which scripts/test sets, or else the cores this
# process may run on): at most two such tests start their browsers at once,
# each within its limit (the browser engine's kStartTimeout), while the other
# slots run the other tests. The contact sheets (project_contact_sheet) start
# the browser too but are not counted: they run first and long, and counted
# they would hold back every other test meanwhile.
set(project_level "$ENV{CTEST_PARALLEL_LEVEL}")
if(NOT project_level MATCHES "^[1-9][0-9]*$")
  # nproc counts the cores of this process's affinity (taskset), not the machine's.
  execute_process(COMMAND nproc OUTPUT_VARIABLE project_level OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE project_nproc_failed)
  if(project_nproc_failed OR NOT project_level MATCHES "^[1-9][0-9]*$")
    set(project_level 2)
  endif()
endif()
math(EXPR project_browser_test_processors "${project_level} / 2")
if(project_browser_test_processors LESS 1)
  set(project_browser_test_processors 1)
endif()
