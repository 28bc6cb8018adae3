/* Resource ids of the framework's own strings; a module that uses data
   exchange carries them in its string table.  Plain defines, so that the
   resource compiler can read this file too. */
#ifndef KESTROVA_FWRES_H
#define KESTROVA_FWRES_H

#define FW_IDP_PARSE_INT       0xF110  /* "Please enter an integer." */
#define FW_IDP_PARSE_INT_RANGE 0xF111  /* "Please enter an integer between %1 and %2." */

#endif
