file(REMOVE_RECURSE "${WORK_DIR}")
set(demo "${WORK_DIR}/The Sims 4")
execute_process(COMMAND ${CMAKE_COMMAND} -DDEST=${demo} -P ${SOURCE_DIR}/scripts/make-demo-install.cmake
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
# A data folder of the test's own, so no user file is read or written.
set(ENV{LOCALAPPDATA} "${WORK_DIR}/data")

execute_process(COMMAND ${CLI} scan ${demo} --csv ${WORK_DIR}/scan.csv OUTPUT_QUIET RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "scan --csv exited with ${code}")
endif()

execute_process(COMMAND ${CLI} call scan_collection true --pick ${demo} -- export_csv --save-as ${WORK_DIR}/export.csv
                        -- initialize -- set_audio_muted "\"sim\""
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "call exited with ${code}: ${err}")
endif()
# One line per call, in order: the check, the export, the start-up payload with the check restored
# in memory, the refusal. (JSON is matched as text: CMake lists cannot hold it.)
set(line1 "\\{\"rows\":\\[[^\n]*\\],\"path\":\"${demo}\",\"checked_at\":\"[^\"]+\",\"saved\":true\\}\n")
set(line2 "\\{\"path\":\"${WORK_DIR}/export.csv\"\\}\n")
set(line3 "\\{\"packs\":[^\n]*\"last_scan\":\\{\"rows\":[^\n]*\"path\":\"${demo}\",\"checked_at\":[^\n]*\n")
set(line4 "\\{\"error\":\"Preferência inválida.\"\\}\n")
if(NOT out MATCHES "^${line1}${line2}${line3}${line4}$")
  message(FATAL_ERROR "unexpected results:\n${out}")
endif()
if(NOT EXISTS "${WORK_DIR}/data/Tolvane/ultima-verificacao.json")
  message(FATAL_ERROR "the check was not saved in the test's data folder")
endif()

file(SHA256 ${WORK_DIR}/scan.csv scan_digest)
file(SHA256 ${WORK_DIR}/export.csv export_digest)
if(NOT scan_digest STREQUAL export_digest)
  message(FATAL_ERROR "scan --csv and export_csv wrote different files")
endif()

# A failed call is said on stderr and makes the exit code non-zero; the other calls still run.
execute_process(COMMAND ${CLI} call initialize 1 -- update_progress OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
if(code EQUAL 0 OR NOT err MATCHES "falha em initialize: Argumentos demais para initialize." OR NOT out MATCHES "\"phase\":\"idle\"")
  message(FATAL_ERROR "a failed call: exit ${code}, stderr '${err}', stdout '${out}'")
endif()
