#pragma once
// Registers the Microsoft account connectors ("SkyDrive", "OneNote") and their forms.

void registerLivePlugins();
