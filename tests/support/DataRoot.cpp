#include "support/DataRoot.h"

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
    NSUserDefaults::resetStandardUserDefaults();
    DataRoot::setPathForTesting(std::nullopt);
    NSLocale::setCurrentLocaleForTesting(std::nullopt);
    NSTimeZone::setLocalTimeZoneForTesting(std::nullopt);
    NSDateHelpers::setFixedDateForTesting(std::nullopt);
}

}  // namespace folivo::test
