#include "support/DataRoot.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSTimeZone.h"
#include "Foundation/NSUserDefaults.h"

namespace folivo::test {

void DataRootTest::SetUp() {
    root_ = tempDir_.path() / "home";
    DataRoot::setPathForTesting(root_);
    DataRoot::path();  // lays out the folders, as an installed app finds them
    NSUserDefaults::resetStandardUserDefaults();
    NSLocale::setCurrentLocaleForTesting("en_US");
    NSTimeZone::setLocalTimeZoneForTesting("UTC");
}

void DataRootTest::TearDown() {
    // Background work a test started must not run on into the next test, or into the process's exit.
    RunLoop::main().runUntilBackgroundWorkEnds();
    NSUserDefaults::resetStandardUserDefaults();
    DataRoot::setPathForTesting(std::nullopt);
    NSLocale::setCurrentLocaleForTesting(std::nullopt);
    NSTimeZone::setLocalTimeZoneForTesting(std::nullopt);
    NSDateHelpers::setFixedDateForTesting(std::nullopt);
}

}  // namespace folivo::test
