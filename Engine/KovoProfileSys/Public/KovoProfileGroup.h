// The profiles of one player (or of the shared account the player plays with).
#pragma once

#include "GameFramework/GameStateBase.h"
#include "KovoProfile.h"

class UKovoProfileManager;

class KOVOPROFILESYS_API UKovoProfileGroup : public UObject
{
	DECLARE_KOVO_REFLECTED_CLASS(UKovoProfileGroup, UObject, "KovoProfileSys")

public:
	UKovoProfileGroup() = default;

	void Setup(UKovoProfileManager* InManager, const FUniqueNetIdRepl& InPlayerId, const FUniqueNetIdRepl& InAccountId, bool bInServerGroup);

	// A new profile of that class (a UKovoProfile class), initialised with the id; the group
	// owns it. With bMakeCurrent it becomes the profile FindProfile gives for the id (an
	// existing current profile of that id and class is returned instead); without, it is a
	// detached copy. Null when the class cannot make profiles.
	UKovoProfile* AddProfile(const FString& ProfileId, UClass* ProfileClass, bool bMakeCurrent);
	UKovoProfile* FindProfile(const FString& ProfileId) const;

	const FUniqueNetIdRepl& GetPlayerId() const { return PlayerId; }
	// The account whose profiles these are: SharedAccountId when set, else the account id.
	FString GetProfileAccountId() const;
	UKovoProfileManager* GetProfileManager() const { return Manager; }
	bool IsServerGroup() const { return bServerGroup; }

	FString PlayerDisplayName;
	// Set only to a valid id.
	FUniqueNetIdRepl SharedAccountId;

private:
	UKovoProfileManager* Manager = nullptr;
	FUniqueNetIdRepl PlayerId;
	FUniqueNetIdRepl AccountId;
	bool bServerGroup = false;
	TArray<TUniquePtr<UKovoProfile>> Profiles;
	TMap<FString, UKovoProfile*> CurrentProfiles;
};
