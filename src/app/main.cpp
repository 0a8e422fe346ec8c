#include <cstring>
#include <iostream>

#include "Foundation/NSBundle.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        auto version = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue();
        if (!version) {
            std::cerr << "folivo: no version in " << (NSBundle::mainBundle().resourcePath() / "Info.plist").string() << std::endl;
            return 1;
        }
        std::cout << "Folivo Scan " << *version << std::endl;
        return 0;
    }
    return 0;
}
