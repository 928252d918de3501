#pragma once
// The two windows that stand outside every project; they live in the welcome room.
#include "welcome/SettingsWindow.h"
#include "welcome/WelcomeWindow.h"
