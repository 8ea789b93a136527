# The platform layer's sources for the system being built: the interface headers, the shared parts and
# one half per system. Included by the framework's build and by the layer's own Windows test build.
set(VX_PLATFORM_HEADERS
    accesslist.h busserver.h clock.h databasefile.h environment.h fileobject.h foregroundlock.h
    fontconfiguration.h lasterror.h launcherpipe.h memory.h nativepath.h privatedirectory.h process.h
    processortimes.h programs.h resolver.h rootwindow.h servicemanager.h signals.h stacktrace.h windowmanager.h
)
set(VX_PLATFORM_SHARED_SOURCES
    accesslist.cpp busserver.cpp busserver_p.h clock.cpp fileobject.cpp foregroundlock.cpp rootwindow.cpp servicemanager.cpp
    windowmanager.cpp systemfactories_p.h
)
set(VX_PLATFORM_SYSTEM_NAMES
    accesslist busserver clock databasefile environment fileobject fontconfiguration foregroundlock lasterror
    launcherpipe memory nativepath privatedirectory process processortimes programs
    resolver rootwindow servicemanager signals stacktrace windowmanager
)
if(WIN32)
    set(VX_PLATFORM_SUFFIX windows)
    list(APPEND VX_PLATFORM_SHARED_SOURCES win32_p.h win32.cpp)
    # Service manager, access lists and symbols; shell for IsUserAnAdmin; user for windows; ntdll for
    # opening a name relative to its parent's handle; sockets and the TCP table for the bus server's owner.
    set(VX_PLATFORM_SYSTEM_LIBRARIES advapi32 dbghelp ntdll shell32 user32 ws2_32 iphlpapi)
    if(MINGW)
        # The symbol look-up of a crash stack finds a GCC program's functions in its export table.
        set(VX_PLATFORM_LINK_OPTIONS -Wl,--export-all-symbols)
    endif()
else()
    set(VX_PLATFORM_SUFFIX linux)
    # Linux has no manager for the installation's services; Windows has its real one.
    list(APPEND VX_PLATFORM_SHARED_SOURCES inprocessservicemanager.h inprocessservicemanager.cpp)
    # Symbol lookup of a crash stack sees only exported symbols.
    set(VX_PLATFORM_LINK_OPTIONS -rdynamic)
endif()
set(VX_PLATFORM_SOURCES ${VX_PLATFORM_SHARED_SOURCES})
foreach(name IN LISTS VX_PLATFORM_SYSTEM_NAMES)
    list(APPEND VX_PLATFORM_SOURCES ${name}_${VX_PLATFORM_SUFFIX}.cpp)
endforeach()
