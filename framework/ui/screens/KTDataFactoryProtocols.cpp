/*
 * Defines the defaulted virtual destructors of the data factory interfaces.
 */
#include "framework/ui/screens/KTDataFactoryProtocols.h"

KTDataFactoryProtocol::~KTDataFactoryProtocol() = default;
KTDataFactoryDelegate::~KTDataFactoryDelegate() = default;
KTDataFactoryOwnerProtocol::~KTDataFactoryOwnerProtocol() = default;
