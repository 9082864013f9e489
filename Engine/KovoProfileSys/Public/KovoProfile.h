// A backend profile: its stats and items as the last answer left them, and the commands that
// change it. Reflected functions flagged as net requests are sent to the backend as profile
// commands when they are processed.
#pragma once

#include "Dom/JsonObject.h"
#include "Interfaces/IHttpRequest.h"
#include "Logging/Log.h"
#include "UObject/Reflection.h"

#include "KovoItem.h"
#include "KovoItemAware.h"
#include "KovoUrlContext.h"

DECLARE_LOG_CATEGORY_EXTERN(LogKovoProfileSys, Log, All);

class UKovoProfileGroup;
struct FKovoProfileRecords;

// The profile system's configuration section: the command URL templates by key.
#define KOVO_PROFILE_SYS_SECTION TEXT("KovoProfileSys")

class KOVOPROFILESYS_API UKovoProfile : public UObject
{
	DECLARE_KOVO_REFLECTED_CLASS(UKovoProfile, UObject, "KovoProfileSys")

public:
	UKovoProfile();
	virtual ~UKovoProfile() override;

	// Whether an item of that template id is in the profile.
	virtual bool IsItemOwned(const FString& TemplateId) const;
	// Called once by the group that made the profile.
	virtual void Initialize(UKovoProfileGroup* InProfileGroup, const FString& InProfileId);
	// Forgets the stats, items and item objects.
	virtual void Reset();
	// Whether loaded items get item objects of their definition's item instance class.
	virtual void SetShouldCreateInstances(bool bInShouldCreateInstances);
	// An item object of that class for the item id; null when none is to be made.
	virtual UObject* CreateItemInstance(UClass* ItemClass, const FString& ItemId);
	// After an item was read from an answer, before item objects are made.
	virtual void ItemPostLoad(FKovoItem& Item);
	// May adjust a command's body before it is sent.
	virtual void PrepareRpcCommand(const FString& CommandName, const TSharedRef<FJsonObject>& Body);
	// May adjust a command's request before it is queued.
	virtual void PrepareHttpRequest(const TSharedRef<IHttpRequest>& Request);

	// The stat's value, or null when the profile has no such stat.
	TSharedPtr<FJsonValue> GetStat(const FString& StatName) const;
	// The ids of the items of that template type, or null when there are none.
	const TSet<FString>* GetItemsByType(const FString& TemplateType) const;
	TSharedPtr<const FKovoItem> GetItem(const FString& ItemId) const;
	// The item object made for the item id, or null.
	UObject* GetItemInstance(const FString& ItemId) const;
	// Reads the profile from the backend; the context's delegate gets the result.
	void ForceQueryProfile(const FBaseUrlContext& Context);

	const FString& GetProfileId() const { return ProfileId; }
	UKovoProfileGroup* GetProfileGroup() const { return ProfileGroup; }
	int64 GetRevision() const { return Revision; }

	// Takes a profile answer: {"profileId", "rvn", "stats": {...}, "items": {id: {"templateType",
	// "templateId", "attributes": {...}}}}. Stats and items are replaced by the answer's when
	// it has them. False (nothing changed) when the answer is for another profile.
	bool ApplyProfileJson(const FJsonObject& Answer);

	// Net requests run remotely only.
	virtual int32 GetFunctionCallspace(UFunction* Function, FFrame* Stack) override;
	// Sends the function as a profile command: its parameters not marked CPF_RepSkip form the
	// body, and its URL context parameter gives the route and the completion.
	virtual bool CallRemoteFunction(UFunction* Function, void* Parms, FFrame* Stack) override;

protected:
	// Template type -> the class of its template objects; filled by subclasses in Initialize.
	TMap<FString, UClass*> TemplateClasses;

private:
	void SendCommand(const FString& CommandName, const FString& Body, const FBaseUrlContext& Context);
	// Applies an answer read into records as ApplyProfileJson applies its JSON; the records are used up.
	bool ApplyProfileRecords(FKovoProfileRecords& Records);
	static void FailLater(const FOnKovoQueryComplete& Delegate, const FString& Error);
	void ClearItems();
	void DestroyItemInstances();

	UKovoProfileGroup* ProfileGroup = nullptr;
	FString ProfileId;
	int64 Revision = 0;
	bool bShouldCreateInstances = false;
	TMap<FString, TSharedPtr<FJsonValue>> Stats;
	TMap<FString, TSharedRef<FKovoItem>> Items;
	TMap<FString, TSet<FString>> ItemsByType;
	TMap<FString, TUniquePtr<UObject>> ItemInstances;
};
