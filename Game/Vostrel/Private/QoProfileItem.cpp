/*
 * Registers the profile item's display name for reflection: editable, and readable but not
 * writable by Blueprints.
 */
#include "QoProfileItem.h"

void UQoProfileItem::RegisterReflection(UClass& Class)
{
	KovoReflection::AddProperty(Class, TEXT("DisplayName"), &UQoProfileItem::DisplayName, CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly);
}

IMPLEMENT_KOVO_CLASS(UQoProfileItem)
