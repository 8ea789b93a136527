# Deskhand has no window of its own: on Windows it is a program of the GUI subsystem, so that no console
# window opens beside it. The Windows test build links a stand-in with this and reads its header.
function(vx_windowless_program target)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()
