/* The identifiers of the dialog's controls, the fixed texts of its templates and the measures of
   its layout: included by talopts-gui.rc, by the dialog's code and logic, and by the test program
   that drives the dialog, so that each is spelt once. Only #defines: the resource compiler reads
   it too. */
#ifndef TALOPTS_GUI_DIALOG_RESOURCES_H
#define TALOPTS_GUI_DIALOG_RESOURCES_H

/* The main dialog and the dialog of a report (a confirmation, a refusal, a result). */
#define IDD_STATION 100
#define IDD_REPORT 101

/* The group of the options, and in it one check box per option of the option table, in its
   order, and the reason beside each: made at run time, one row per option. */
#define IDC_OPTIONS_GROUP 999
#define IDC_BOX_FIRST 1000
#define IDC_REASON_FIRST 1100
/* The station's group: the reading, the station's facts, whether this account may change the
   start options, and the warning of a LocalSystem run; each value beside its label. */
#define IDC_STATION_GROUP 1199
#define IDC_READING 1200
#define IDC_STATION 1201
#define IDC_DESKTOP 1202
#define IDC_WARNING 1203
#define IDC_RIGHTS 1206
#define IDC_READING_LABEL 1207
#define IDC_STATION_LABEL 1208
#define IDC_DESKTOP_LABEL 1209
#define IDC_RIGHTS_LABEL 1210
/* The library's lines. */
#define IDC_LINES_LABEL 1204
#define IDC_LINES 1205
/* The buttons; Close is IDCANCEL, so that Esc closes the dialog. Beside them, what the dialog is
   doing while the library's calls run, and why Apply is not offered when it is not. */
#define IDC_REFRESH 1300
#define IDC_APPLY 1301
#define IDC_STATUS 1302
#define IDC_APPLY_REASON 1303

/* The report: its headline and its items; IDOK answers it (Apply in a confirmation, OK
   otherwise), IDCANCEL (a confirmation's Cancel, and Esc) turns it down. */
#define IDC_REPORT_HEADLINE 1400
#define IDC_REPORT_LABEL 1401
#define IDC_REPORT_ITEMS 1402

#define TALGUI_TITLE "Orvane start options"
#define TALGUI_OPTIONS_GROUP "Start options"
#define TALGUI_STATION_GROUP "Station"
#define TALGUI_READING_LABEL "Reading:"
#define TALGUI_STATION_LABEL "Station:"
#define TALGUI_DESKTOP_LABEL "Desktop of:"
#define TALGUI_RIGHTS_LABEL "Rights:"
#define TALGUI_LINES_LABEL "&Lines from the library:"
#define TALGUI_REFRESH "&Refresh"
#define TALGUI_APPLY "&Apply"
#define TALGUI_CLOSE "&Close"

#define TALGUI_REPORT_LABEL "&Details:"
#define TALGUI_REPORT_OK "&OK"
#define TALGUI_REPORT_CANCEL "&Cancel"

/* The layout, in dialog units of the dialogs' font: the controls are placed at run time, as
   wide as these say and as tall as their texts need at the dialog's size. */
#define TALGUI_MARGIN 7          /* around everything, and between a group and the next */
#define TALGUI_GAP 4             /* between controls side by side, and rows */
#define TALGUI_GROUP_INSET 7     /* a group's contents from its frame */
#define TALGUI_WIDTH 440         /* the main dialog's client area */
#define TALGUI_BOX_WIDTH 226     /* a check box of an option, its square included */
#define TALGUI_CHECK_GAP 4       /* beyond the square of a check box, before its text */
#define TALGUI_LINES_LEAST 24    /* the list of the library's lines: as tall as its lines, at least */
#define TALGUI_LINES_MOST 88     /* and at most; beyond, it scrolls */
#define TALGUI_BUTTON_WIDTH 50   /* at least; wider where a text needs it */
#define TALGUI_BUTTON_HEIGHT 14
#define TALGUI_BUTTON_PADDING 6  /* either side of a button's text */
#define TALGUI_REPORT_WIDTH 366  /* a report's contents, at least */
#define TALGUI_REPORT_LIST 24    /* a report's list, at least */
/* In a list of items: the space around an item's text, and between its columns. */
#define TALGUI_ITEM_PADDING 2
#define TALGUI_COLUMN_GAP 8

#endif
