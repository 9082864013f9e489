// Objects that stand for items of a backend profile.
#pragma once

#include "KovoItem.h"

class IKovoItemAware
{
public:
	virtual ~IKovoItemAware() = default;

	virtual UObject* _getUObject() const = 0;
	// Takes the item's data; false when an attribute could not be read.
	virtual bool PopulateFromKovoItem(const FKovoItem& Item) = 0;
	// After the object was added to its profile.
	virtual void PostAdd() {}
	// The item left the profile.
	virtual void ProcessItemDestroy() {}
	// One attribute changed; true when the object took the change.
	virtual bool ProcessAttributeChange(const FString& /*Name*/, const TSharedPtr<FJsonValue>& /*Value*/, int64 /*Revision*/) { return false; }
	virtual void UpdateQuantity(int32 /*Quantity*/) {}
	virtual bool HasPendingPersistentChanges() const { return false; }
	virtual void MarkPersistentChangesResolved() {}
	// An item record of the object's current data; null when it has none.
	virtual TSharedPtr<FKovoItem> CreateKovoItem() const { return nullptr; }
};
