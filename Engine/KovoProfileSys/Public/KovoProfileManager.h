// Owns the profile groups of the players and knows the online subsystem their commands use.
#pragma once

#include "KovoProfileGroup.h"

class FOnlineSubsystemKovo;

class KOVOPROFILESYS_API UKovoProfileManager : public UObject
{
	DECLARE_KOVO_REFLECTED_CLASS(UKovoProfileManager, UObject, "KovoProfileSys")

public:
	UKovoProfileManager() = default;
	virtual ~UKovoProfileManager() override;

	// A new group for the player, owned by the manager. bServerGroup marks a group a server
	// keeps for a player; bReplaceExisting destroys a group already held for that player first.
	virtual UKovoProfileGroup* CreateProfileGroup(const FUniqueNetIdRepl& PlayerId, const FUniqueNetIdRepl& AccountId, bool bServerGroup, bool bReplaceExisting);
	// Destroys the groups of that player, with their profiles.
	virtual void DestroyProfileGroup(const FUniqueNetIdRepl& PlayerId);
	UKovoProfileGroup* FindProfileGroup(const FUniqueNetIdRepl& PlayerId) const;

	// The subsystem whose request road the commands take; without one set, the "KOVO" subsystem
	// of the online-subsystem module. Null when there is none.
	FOnlineSubsystemKovo* GetKovoSubsystem() const;
	void SetKovoSubsystem(const TSharedPtr<FOnlineSubsystemKovo, ESPMode::ThreadSafe>& InSubsystem);

private:
	TArray<TUniquePtr<UKovoProfileGroup>> Groups;
	TWeakPtr<FOnlineSubsystemKovo, ESPMode::ThreadSafe> Subsystem;
	bool bSubsystemSet = false;
};
