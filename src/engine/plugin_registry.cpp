#include "plugin_registry.h"

PluginRegistry &PluginRegistry::instance() {
    static PluginRegistry registry;
    return registry;
}

PluginRegistry::Registrar PluginRegistry::registrarForPlugin(const QString &pluginName) {
    names_.append(pluginName);
    return Registrar(*this, pluginName);
}

void PluginRegistry::reset() {
    plugins_.clear();
    names_.clear();
}
