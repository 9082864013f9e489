/*
 * Makes Vostrel an engine module that uses the engine's default game module class.
 */
#include "QoGameState.h"

#include "Modules/ModuleManager.h"

IMPLEMENT_ENGINE_MODULE(FDefaultGameModuleImpl, Vostrel)
