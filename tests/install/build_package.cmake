# Builds the Debian packages (tilpaxod and tilpaxo) afresh into OUT:
# cmake -DCPACK=... -DCONFIG=... -DOUT=... -P this.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} --config ${CONFIG} -B ${OUT} RESULT_VARIABLE result
                TIMEOUT 280)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${result}")
endif()
file(GLOB debs ${OUT}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "cpack made ${count} packages in ${OUT}, not two")
endif()
