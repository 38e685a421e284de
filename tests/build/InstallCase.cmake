# Installs the build into a fresh prefix, twice as an upgrade does, and runs the installed program
# as a user would: through the link on the path, with a run it hands to the window program.
function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home)
set(prefix ${WORK}/prefix)
foreach(time first second)
  run("the ${time} install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
endforeach()

foreach(file bin/mordale libexec/mordale/mordale libexec/mordale/mordale-window libexec/mordale/Mordale_ExplorerMenu.desktop
             libexec/mordale/mordale.png "libexec/mordale/User's License.htm" share/applications/mordale.desktop
             share/icons/hicolor/48x48/apps/mordale.png)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "${file} was not installed")
  endif()
endforeach()
if(NOT IS_SYMLINK ${prefix}/bin/mordale)
  message(FATAL_ERROR "bin/mordale is not a link to the installed program")
endif()
run("desktop-file-validate" desktop-file-validate ${prefix}/share/applications/mordale.desktop)

# Found on the path, from a folder of its own, without a display.
set(user env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=${WORK}/home XDG_CONFIG_HOME=${WORK}/home/config
         PATH=${prefix}/bin:$ENV{PATH})
run("mordale --help" ${user} mordale --help)
if(NOT output MATCHES "^Usage: mordale")
  message(FATAL_ERROR "the installed mordale --help says:\n${output}")
endif()
# A video's frames are read by the window program, which the installed program must find.
run("ffmpeg" ffmpeg -loglevel error -f lavfi -i testsrc=size=64x48:rate=2 -t 1 -c:v mpeg4 clip.avi)
run("mordale /S clip.avi#1" ${user} mordale /S "clip.avi#1")
run("qpdf --check" qpdf --check ${WORK}/clip.pdf)
file(REMOVE_RECURSE ${WORK})
