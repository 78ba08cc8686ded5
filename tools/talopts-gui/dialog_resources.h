/* The identifiers of the dialog's controls and the fixed texts of its templates: included by
   talopts-gui.rc, by the dialog's code and logic, and by the test program that drives the
   dialog, so that each is spelt once. Only #defines: the resource compiler reads it too. */
#ifndef TALOPTS_GUI_DIALOG_RESOURCES_H
#define TALOPTS_GUI_DIALOG_RESOURCES_H

/* The main dialog and the dialog of a report (a confirmation, a refusal, a result). */
#define IDD_STATION 100
#define IDD_REPORT 101

/* The group of the options, and in it one check box per option of the option table, in its
   order, and the reason beside each: made at run time, one row per option, in dialog units. */
#define IDC_OPTIONS_GROUP 999
#define IDC_BOX_FIRST 1000
#define IDC_REASON_FIRST 1100
#define TALGUI_FIRST_ROW 15
#define TALGUI_ROW_HEIGHT 24
#define TALGUI_BOX_X 14
#define TALGUI_BOX_WIDTH 226
#define TALGUI_BOX_HEIGHT 20
#define TALGUI_REASON_X 246
#define TALGUI_REASON_WIDTH 180
#define TALGUI_REASON_HEIGHT 24
/* The reading, the station's facts, the warning of a LocalSystem run. */
#define IDC_READING 1200
#define IDC_STATION 1201
#define IDC_DESKTOP 1202
#define IDC_WARNING 1203
/* The library's lines. */
#define IDC_LINES_LABEL 1204
#define IDC_LINES 1205
/* The buttons; Close is IDCANCEL, so that Esc closes the dialog. What the dialog is doing while
   the library's calls run, beside them. */
#define IDC_REFRESH 1300
#define IDC_APPLY 1301
#define IDC_STATUS 1302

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
#define TALGUI_LINES_LABEL "&Lines from the library:"
#define TALGUI_REFRESH "&Refresh"
#define TALGUI_APPLY "&Apply"
#define TALGUI_CLOSE "&Close"

#define TALGUI_REPORT_LABEL "&Details:"
#define TALGUI_REPORT_OK "&OK"
#define TALGUI_REPORT_CANCEL "&Cancel"

#endif
