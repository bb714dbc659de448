// Placeholder: the x-drop gapped extension.
#include "align/align.h"
#include "run/run.h"

void ExtendRight(const unsigned char *, int, int, const unsigned char *, int, int, int, int *, int *, int *, feature *) {}
void ExtendLeft(const unsigned char *, int, int, const unsigned char *, int, int, int, int *, int *, int *, feature *) {}
int BridgeTuples(const unsigned char *, int, int, const unsigned char *, int, int, int, feature *) { return 0; }
void QuickExtendRight(const unsigned char *, int, int, const unsigned char *, int, int, int, int *, int *, int *, feature *) {}
void QuickExtendLeft(const unsigned char *, int, int, const unsigned char *, int, int, int, int *, int *, int *, feature *) {}
