#pragma once
// Start-up's one call for the WebDAV plug-in: its connector, its settings form and its export form.

void registerWebDavPlugin();
