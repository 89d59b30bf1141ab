# Builds the two layer probes and checks that the first builds and the second
# fails for want of the header, not for another reason.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layer_probe_same
                RESULT_VARIABLE same_result OUTPUT_VARIABLE same_output ERROR_VARIABLE same_output)
if(NOT same_result EQUAL 0)
  message(FATAL_ERROR "a header of the library's own layer does not build:\n${same_output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layer_probe_upward
                RESULT_VARIABLE upward_result OUTPUT_VARIABLE upward_output ERROR_VARIABLE upward_output)
if(upward_result EQUAL 0)
  message(FATAL_ERROR "an upward include built")
endif()
if(NOT upward_output MATCHES "app/drives/drive_profiles.h: No such file or directory")
  message(FATAL_ERROR "the upward include failed for another reason:\n${upward_output}")
endif()
message(STATUS "upward include refused")
