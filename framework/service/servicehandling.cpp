/*
 * Defines the constructor and default destructor of the abstract service control interface.
 */
#include "framework/service/servicehandling.h"

ServiceHandling::ServiceHandling(QObject *parent)
    : QObject(parent)
{ }

ServiceHandling::~ServiceHandling() = default;

#include "moc_servicehandling.cpp"
