#pragma once

// The few things the foundation asks of the device registry. The registry is
// linked when the device layer is part of the build; without it the flags
// are kept here.

void setLegacyPagesDisabled(bool disabled);
void setLargeScreen(bool large);
bool isLargeScreen();
