#include "framework/logging/logger.h"

int Logger::level()
{
    // Placeholder until the logger core lands: the level before initialisation.
    return Debug;
}
