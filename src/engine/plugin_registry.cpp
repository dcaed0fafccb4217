/*
 * Keeps one process-wide registry; plug-ins enter through named registrars, and reset empties it.
 */
#include "plugin_registry.h"

PluginRegistry &PluginRegistry::instance() {
    static PluginRegistry registry;
    return registry;
}

PluginRegistry::Registrar PluginRegistry::registrarForPlugin(const QString &pluginName) {
    return Registrar(*this, pluginName);
}

void PluginRegistry::reset() {
    plugins_.clear();
}
