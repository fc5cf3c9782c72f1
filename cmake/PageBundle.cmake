# The page as it ships: its ES modules joined into one classic script, so that the first rows wait
# for one file instead of a graph of module requests (a request per import level on WebKitGTK's
# custom scheme), and index.html loading that script instead of the entry module. The modules in
# resources/js stay the source; this is made again whenever CMake runs, and CMake runs again when
# a resource changes (cmake/Resources.cmake copies each one with configure_file).
#
# Only the module forms the page uses are taken, and anything else stops the build rather than
# giving a script that could behave otherwise:
#   import { a, b as c } from './x.js';   import * as x from './x.js';   import './x.js';
#   export function / async function / function* / const / class NAME
# Each module runs once, in the order a browser evaluates the graph (depth first, in import
# order), inside a function of its own, in strict mode and with no `this`; an import becomes a constant read from the
# exporting module's object. A cycle or an `export let` (a binding that can change under its
# importers) is refused.
#
# As a script: cmake -DPAGE=<index.html> -DOUTPUT_DIR=<folder> -P PageBundle.cmake
# writes <folder>/index.html and <folder>/js/<entry>.bundle.js.

cmake_minimum_required(VERSION 3.25)  # also when run as a script
set(_tolvane_identifier "[A-Za-z_$][A-Za-z0-9_$]*")

function(_tolvane_bundle_fail message)
  message(FATAL_ERROR "page bundle: ${message}")
endfunction()

# Visits a module and, depth first, what it imports; appends its code to the bundle after theirs.
function(_tolvane_bundle_visit dir module)
  get_property(state GLOBAL PROPERTY _tolvane_bundle_state_${module})
  if(state STREQUAL "done")
    return()
  elseif(state STREQUAL "visiting")
    _tolvane_bundle_fail("${module} imports itself through a cycle; the bundle runs each module once, in order")
  endif()
  set_property(GLOBAL PROPERTY _tolvane_bundle_state_${module} visiting)
  if(NOT EXISTS "${dir}/${module}")
    _tolvane_bundle_fail("${module} is imported but ${dir}/${module} does not exist")
  endif()
  set_property(GLOBAL APPEND PROPERTY _tolvane_bundle_read "${dir}/${module}")
  file(READ "${dir}/${module}" text)
  set(text "\n${text}")

  # Import statements: at the start of a line, possibly over several lines, ending in a quoted
  # module name and a semicolon.
  # (The semicolon is left out of the list of matches: it would split a CMake list.)
  set(import_form "\nimport[ \t\n]*([^;'\"]*)['\"]([^'\"\n]*)['\"]")
  string(REGEX MATCHALL "${import_form}" imports "${text}")
  string(REGEX REPLACE "${import_form}[ \t]*;" "\n" text "${text}")
  set(bindings "")
  foreach(statement IN LISTS imports)
    string(REGEX MATCH "${import_form}" statement "${statement}")
    set(clause "${CMAKE_MATCH_1}")
    set(target "${CMAKE_MATCH_2}")
    if(NOT target MATCHES "^\\./([A-Za-z0-9_-]+\\.js)$")
      _tolvane_bundle_fail("${module}: only modules of the same folder ('./name.js') can be bundled, not '${target}'")
    endif()
    set(dependency "${CMAKE_MATCH_1}")
    _tolvane_bundle_visit("${dir}" "${dependency}")
    string(STRIP "${clause}" clause)
    if(clause STREQUAL "")
      continue()  # imported for what it does
    endif()
    if(NOT clause MATCHES "[ \t\n]from$")
      _tolvane_bundle_fail("${module}: cannot read the import of '${target}'")
    endif()
    string(REGEX REPLACE "[ \t\n]+from$" "" clause "${clause}")
    if(clause MATCHES "^\\*[ \t\n]+as[ \t\n]+(${_tolvane_identifier})$")
      string(APPEND bindings "const ${CMAKE_MATCH_1} = __pageModules['${dependency}'];\n")
    elseif(clause MATCHES "^{([^{}]*)}$")
      set(names "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "(${_tolvane_identifier})[ \t\n]+as[ \t\n]+(${_tolvane_identifier})" "\\1: \\2" names "${names}")
      string(REGEX REPLACE "[ \t\n]+" " " names "${names}")
      string(STRIP "${names}" names)
      string(REGEX REPLACE ",$" "" names "${names}")
      # Each imported name must be one the module exports: a misspelt import is an error in a
      # browser, and a silent undefined here.
      string(REGEX MATCHALL "${_tolvane_identifier}(: ${_tolvane_identifier})?" pairs "${names}")
      get_property(exported GLOBAL PROPERTY _tolvane_bundle_exports_${dependency})
      foreach(pair IN LISTS pairs)
        string(REGEX REPLACE ":.*" "" name "${pair}")
        if(NOT name IN_LIST exported)
          _tolvane_bundle_fail("${module} imports '${name}', which ${dependency} does not export")
        endif()
      endforeach()
      string(APPEND bindings "const { ${names} } = __pageModules['${dependency}'];\n")
    else()
      _tolvane_bundle_fail("${module}: the import '${clause}' of '${target}' is a form the bundle does not take (a default import?)")
    endif()
  endforeach()

  # Anything left that still looks like module syntax is a form not handled above.
  if(text MATCHES "\n[ \t]*import[ \t\n{*'\"]" OR text MATCHES "import[ \t]*\\(" OR text MATCHES "import\\.meta")
    _tolvane_bundle_fail("${module}: an import the bundle does not take (dynamic import, import.meta, or not at the start of a line)")
  endif()

  set(export_form "\nexport[ \t]+(async[ \t]+function[ \t]*\\*?|function[ \t]*\\*?|const|class)[ \t]+(${_tolvane_identifier})")
  string(REGEX MATCHALL "${export_form}" declarations "${text}")
  set(exports "")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "${export_form}" declaration "${declaration}")
    list(APPEND exports "${CMAKE_MATCH_2}")
  endforeach()
  string(REGEX REPLACE "\nexport[ \t]+(async[ \t]+function|function|const|class)" "\n\\1" text "${text}")
  if(text MATCHES "\n[ \t]*export[ \t\n{*]")
    _tolvane_bundle_fail("${module}: an export the bundle does not take (export let/var, default, a list or a re-export)")
  endif()
  set_property(GLOBAL PROPERTY _tolvane_bundle_exports_${module} "${exports}")

  string(REPLACE ";" ", " exported "${exports}")
  set(code "\n// ---- ${module}\n__pageModules['${module}'] = function () {\n${bindings}${text}\nreturn { ${exported} };\n}.call(undefined);\n")
  set_property(GLOBAL APPEND_STRING PROPERTY _tolvane_bundle_code "${code}")
  set_property(GLOBAL PROPERTY _tolvane_bundle_state_${module} done)
endfunction()

function(_tolvane_write_if_changed file content)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${content}")
endfunction()

# Writes OUTPUT_DIR/index.html (the page with its one module script replaced by the bundle) and
# OUTPUT_DIR/js/<entry>.bundle.js. READ_VAR gets the module files read.
function(tolvane_bundle_page page output_dir read_var)
  file(READ "${page}" html)
  set(tag_form "<script type=\"module\" src=\"js/([A-Za-z0-9_-]+)\\.js\"></script>")
  string(REGEX MATCHALL "${tag_form}" tags "${html}")
  list(LENGTH tags count)
  if(NOT count EQUAL 1)
    _tolvane_bundle_fail("${page} must load exactly one module script as <script type=\"module\" src=\"js/NAME.js\"></script>; it has ${count}")
  endif()
  string(REGEX MATCH "${tag_form}" tag "${tags}")
  set(entry "${CMAKE_MATCH_1}")
  get_filename_component(js_dir "${page}" DIRECTORY)
  set(js_dir "${js_dir}/js")

  get_property(names GLOBAL PROPERTY _tolvane_bundle_names)
  foreach(name IN LISTS names)
    set_property(GLOBAL PROPERTY _tolvane_bundle_state_${name})
    set_property(GLOBAL PROPERTY _tolvane_bundle_exports_${name})
  endforeach()
  file(GLOB modules RELATIVE "${js_dir}" "${js_dir}/*.js")
  set_property(GLOBAL PROPERTY _tolvane_bundle_names "${modules}")
  set_property(GLOBAL PROPERTY _tolvane_bundle_code "")
  set_property(GLOBAL PROPERTY _tolvane_bundle_read "")

  _tolvane_bundle_visit("${js_dir}" "${entry}.js")

  get_property(code GLOBAL PROPERTY _tolvane_bundle_code)
  get_property(read GLOBAL PROPERTY _tolvane_bundle_read)
  set(bundle "// Made by the build from js/${entry}.js and the modules it imports, which are the source: edit those.\n(() => {\n'use strict';\nconst __pageModules = {};\n${code}})();\n")
  string(REPLACE "${tag}" "<script defer src=\"js/${entry}.bundle.js\"></script>" html "${html}")
  # Written only when changed, so that what depends on them is not rebuilt for nothing.
  _tolvane_write_if_changed("${output_dir}/js/${entry}.bundle.js" "${bundle}")
  _tolvane_write_if_changed("${output_dir}/index.html" "${html}")
  set(${read_var} "${read}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT PAGE OR NOT OUTPUT_DIR)
    message(FATAL_ERROR "usage: cmake -DPAGE=<index.html> -DOUTPUT_DIR=<folder> -P PageBundle.cmake")
  endif()
  tolvane_bundle_page("${PAGE}" "${OUTPUT_DIR}" read)
endif()
