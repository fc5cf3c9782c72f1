# Runs tolvane-cli on the demo installation and on folders that are not installations, and checks
# what a user and a script would rely on: the statuses, the summary, the JSON rows, the exit codes.
set(demo "${WORK_DIR}/The Sims 4")
execute_process(COMMAND ${CMAKE_COMMAND} -DDEST=${demo} -P ${SOURCE_DIR}/scripts/make-demo-install.cmake
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

function(expect_match text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected to match '${pattern}' in:\n${text}")
  endif()
endfunction()

# The table shows every status a check of an installation can give.
execute_process(COMMAND ${CLI} scan ${demo} OUTPUT_VARIABLE table RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "scan of the demo exited with ${code}")
endif()
foreach(status "Arquivos encontrados" "Pasta sem confirmação" "Sem acesso" "Não encontrado"
               "Verificação manual" "Fora do catálogo")
  expect_match("${table}" "${status}" "table")
endforeach()
expect_match("${table}" "\nEP09 +The Sims 4 Vida Sustentável +Pacote de Expansão +Arquivos encontrados +${demo}/ep09/"
             "a pack folder in small letters")
expect_match("${table}" "\nGP02 +[^\n]+Pasta sem confirmação +${demo}/GP02\n" "empty build file")
expect_match("${table}" "\nSP04 +[^\n]+Sem acesso +${demo}/SP04\n" "unexaminable entry")
expect_match("${table}" "\nSP99 +Pacote ainda não catalogado +Outros +Fora do catálogo +${demo}/SP99\n" "uncatalogued")
expect_match("${table}" "Resumo: 13 instalados · 96 não encontrados · 3 a confirmar · 1 fora do catálogo" "summary")

# --json gives the rows as the check returns them: one per catalogue record, then the folder
# the catalogue lacks, each with the record's members and status and evidence.
execute_process(COMMAND ${CLI} scan ${demo} --json OUTPUT_VARIABLE json RESULT_VARIABLE code)
string(JSON rows LENGTH "${json}")
if(NOT code EQUAL 0 OR NOT rows EQUAL 113)
  message(FATAL_ERROR "--json: exit ${code}, ${rows} rows")
endif()
string(JSON first_status GET "${json}" 0 status)
string(JSON first_year GET "${json}" 0 year)
string(JSON last_code GET "${json}" 112 code)
if(NOT first_status STREQUAL "Arquivos encontrados" OR NOT first_year EQUAL 2015 OR NOT last_code STREQUAL "SP99")
  message(FATAL_ERROR "--json rows: ${first_status} ${first_year} ${last_code}")
endif()

# A folder that is not an installation: the message on stderr, a failing exit code, nothing on stdout.
file(MAKE_DIRECTORY "${WORK_DIR}/Documentos/Electronic Arts/The Sims 4/Mods")
execute_process(COMMAND ${CLI} scan "${WORK_DIR}/Documentos/Electronic Arts/The Sims 4"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
if(NOT code EQUAL 1 OR NOT out STREQUAL "")
  message(FATAL_ERROR "not an installation: exit ${code}, stdout '${out}'")
endif()
expect_match("${err}" "^Selecione a pasta de instalação que contém Game e Data. A pasta de Documentos não é a instalação do jogo.\n$" "message")

# Bad usage prints the usage and exits with 2.
execute_process(COMMAND ${CLI} scan ${demo} --tabela OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
if(NOT code EQUAL 2)
  message(FATAL_ERROR "bad usage: exit ${code}")
endif()
expect_match("${err}" "^Uso: tolvane-cli" "usage")
