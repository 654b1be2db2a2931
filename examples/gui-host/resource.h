// The sample's resource ids, shared by gui-host.rc and the C++ code.
#ifndef ZAZ_EXAMPLES_GUI_HOST_RESOURCE_H_
#define ZAZ_EXAMPLES_GUI_HOST_RESOURCE_H_

#define IDI_APP 100
#define IDR_MAINMENU 101
#define IDD_CONNECT 102
#define IDD_TASK 103
#define IDD_USAGE 104
#define IDR_ACCELERATORS 105

// Menu commands.
#define IDM_CONNECT 200
#define IDM_DISCONNECT 201
#define IDM_EXIT 202
#define IDM_ADD_TASK 210
#define IDM_STOP_TASK 211
#define IDM_CANCEL_TASK 212
#define IDM_RELEASE_TASK 213
#define IDM_CLEAR_LIST 214
#define IDM_USAGE 220
#define IDM_ABOUT 221

// Dialog controls.
#define IDC_SERVER 300
#define IDC_COOKIE 301
#define IDC_COOKIE_NOTE 302
#define IDC_MODULE 310
#define IDC_COMMAND 311
#define IDC_BODY 312
#define IDC_CACHE_KEY 313
#define IDC_MODE 314
#define IDC_INTERVAL 315
#define IDC_USAGE_TEXT 320

#endif  // ZAZ_EXAMPLES_GUI_HOST_RESOURCE_H_
