#pragma once

#include "type_map.h"

#include <QString>

// Platform plug-ins, registered by the host under their own names and found by their interface type.
class OSTREL_ENGINE_EXPORT PluginRegistry {
public:
    class Registrar {
    public:
        template <class Interface> void add(std::shared_ptr<Interface> plugin) {
            registry_.plugins_.put(std::move(plugin));
        }
        [[nodiscard]] const QString &pluginName() const { return name_; }

    private:
        friend class PluginRegistry;
        Registrar(PluginRegistry &registry, QString name) : registry_(registry), name_(std::move(name)) {}
        PluginRegistry &registry_;
        QString name_;
    };

    static PluginRegistry &instance();

    // Hands out the registrar for a plug-in class.
    Registrar registrarForPlugin(const QString &pluginName);

    template <class Interface> [[nodiscard]] Interface *find() const { return plugins_.find<Interface>(); }

    void reset();

private:
    TypeMap plugins_;
};
