# Fails, naming them, while a test of the build in BUILD_DIR carries neither
# the label "threads" nor "one_thread" (tests/CMakeLists.txt).
# cmake -DCTEST=ctest -DBUILD_DIR=build -P tests/thread_labels.cmake
execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N -LE "^(threads|one_thread)$"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${status}):\n${listing}")
endif()
if(NOT listing MATCHES "Total Tests: 0\n")
  message(FATAL_ERROR "Tests without a thread label (threads or one_thread):\n${listing}")
endif()
