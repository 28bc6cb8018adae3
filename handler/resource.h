/* Resource ids of the handler library. */
#ifndef KESTROVA_RESOURCE_H
#define KESTROVA_RESOURCE_H

#define IDD_SEQUENCE_PROPERTIES 129

#define IDC_FRAMERATE   1000
#define IDC_USEWAVEFILE 1001
#define IDC_WAVEFILE    1002
#define IDC_HELPBUTTON  3
#define IDC_BROWSE      1004

#define IDS_STREAMNAME  10   /* "Lumavex Frame Sequence %s" */
#define IDS_FILETYPE    11   /* "Lumavex Frame Sequence" */

#endif
