#include "UVCExtensionUnits.h"

int extensionUnitId(int extension, const QString &name, bool write) {
  const bool noOffset =
      name.contains("RH45") || name.contains("KD42") ||
      (name.contains("TL46") && !name.contains("TL46+") &&
       !name.contains("TL46 Pro")) ||
      (name.contains("RH63") && !name.contains("RH63HI") &&
       !name.contains("RH64") && !name.contains("RH66"));
  const int f = noOffset ? 0 : 1;
  switch (extension) {
  case 1: return 4 + f;
  case 2: return 5 + f;
  case 3: case 6: case 7: return 6 + f;
  case 4: return 7 + f;
  case 5: case 8: return 8 + f;
  case 9: return 11 + f;
  case 10: return 8;
  case 11:
    if (write)
      return name.contains("PX11") ? 9 : 13;
    if (name.contains("PX43")) return 13;
    if (name.contains("PX11")) return 9;
    if (name.contains("PX13")) return 1;
    return 13;
  default:
    return write ? -1 : 8;
  }
}
