// Connects the script machine to the subsystems built around it, before the threads start.
#pragma once

void InstallSubsystemHooks();
