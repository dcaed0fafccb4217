#pragma once

class PluginRegistry;
class QWidget;

// Registers every platform plug-in the application calls, in a fixed order.
void RegisterGeneratedPlugins(PluginRegistry &registry, QWidget *window);
