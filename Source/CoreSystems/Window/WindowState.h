#pragma once
// What the program is doing at a moment of a run: the states of the
// window-state machine. 2 is not used; 0 is the state of a new machine.

#include <cstdint>

enum WindowState : std::int32_t
{
    WINDOW_STATE_NONE = 0,
    LOADING_APP = 1,
    RUNNING_DOWNLOAD = 3,
    ENTER_INSTALLATION_INFO = 4,
    RUNNING_INSTALLATION = 5,
    INSTALLATION_FINISHED = 6,
    ENTER_UNINSTALL = 7,
    RUNNING_UNINSTALL = 8,
    UNINSTALL_FINISHED = 9,
    COMPARE_UPDATE = 10,
    RUNNING_UPDATE_DOWNLOAD = 11,
    RUNNING_UPDATE_INSTALLATION = 12,
    RUNNING_UPDATE_RESTORE = 13,
    UPDATE_RESTORE_FINISHED = 14,
    RUNNING_SYSADMIN_DOWNLOAD = 15,
    RUNNING_SYSADMIN_INSTALLATION = 16,
    SHOW_FATAL_ERROR = 17,
    SETUP_ERROR = 18,
};
