#pragma once
// Classes found by their name at run time (plug-ins, importers, forms): each registers a factory
// under its class name, and callers ask for an instance by that name.
//
//     FOLIVO_REGISTER_CLASS(ExportPlugin, PWorkflow)   // in PWorkflow.cpp
//     auto plugin = ClassRegistry<ExportPlugin>::shared().create("PWorkflow");
//
// The macro registers when the program starts. The linker keeps an object file of a static
// library only when something else in it is used, so a class whose file nothing else references
// must be registered explicitly (registerClass) from code that is linked, or its library linked
// whole.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

template <class Base, class... Args>
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Base>(Args...)>;

    static ClassRegistry& shared() {
        static ClassRegistry registry;
        return registry;
    }

    // A later registration under the same name replaces the earlier one.
    void registerClass(std::string name, Factory factory) {
        std::lock_guard lock(mutex_);
        factories_.insert_or_assign(std::move(name), std::move(factory));
    }

    bool exists(std::string_view name) const {
        std::lock_guard lock(mutex_);
        return factories_.find(name) != factories_.end();
    }

    // A new instance, or nullptr for an unknown name.
    std::shared_ptr<Base> create(std::string_view name, Args... args) const {
        Factory factory;
        {
            std::lock_guard lock(mutex_);
            auto it = factories_.find(name);
            if (it == factories_.end()) return nullptr;
            factory = it->second;
        }
        return factory(std::forward<Args>(args)...);
    }

    std::vector<std::string> names() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> result;
        for (const auto& entry : factories_) result.push_back(entry.first);
        return result;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Factory, std::less<>> factories_;
};

#define FOLIVO_REGISTER_CLASS(Base, Class)                                                                  \
    namespace {                                                                                             \
    [[maybe_unused]] const bool folivoClassRegistered_##Class = [] {                                         \
        ClassRegistry<Base>::shared().registerClass(#Class, [] { return std::make_shared<Class>(); });     \
        return true;                                                                                        \
    }();                                                                                                    \
    }
