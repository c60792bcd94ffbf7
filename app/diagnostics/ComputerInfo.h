#pragma once

#include <QString>

// What usage analytics says about the computer. Every answer is read fresh.
class ComputerInfo {
public:
  static QString countryName();
  static QString languageName();
  // "LINUX major.minor.patch" of the distribution's version; missing parts are 0.
  static QString osVersionText();
  static QString cpuBrand();
  static QString cpuCount();
  // Physical memory in whole MiB followed by "MB".
  static QString memorySizeText();
  // "WxH" of the primary screen; empty without one.
  static QString screenResolution();
  // The platform text of a user agent, "X11; Linux x86_64".
  static QString userAgentPlatform();
};
