#include "plugins/live/LivePlugins.h"

#include "plugins/live/OneNoteEngine.h"
#include "plugins/live/SkyDriveEngine.h"

void registerLivePlugins() {
    Engine::registerEngineClass<SkyDriveEngine>("SkyDriveEngine");
    Engine::registerEngineClass<OneNoteEngine>("OneNoteEngine");
}
