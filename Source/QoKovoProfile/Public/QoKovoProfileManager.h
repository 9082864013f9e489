// The player's profile group and active profile, queried from the backend, with the answer to
// the game once every query in flight has completed.
#pragma once

#include "KovoProfileManager.h"
#include "QoKovoProfile.h"

// (the profile is valid, the display name or the error text)
DECLARE_DELEGATE_TwoParams(FOnQoKovoProfileComplete, bool /*bValid*/, const FText& /*Text*/);

class QOKOVOPROFILE_API UQoKovoProfileManager : public UKovoProfileManager
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoKovoProfileManager, UKovoProfileManager, "QoKovoProfile")

public:
	UQoKovoProfileManager() = default;
	virtual ~UQoKovoProfileManager() override;

	// AccountId is the player's own id or that of a shared account.
	void Init(const TSharedPtr<const FUniqueNetId>& InPlayerId, const TSharedPtr<const FUniqueNetId>& AccountId, const FString& DisplayName,
		const FOnQoKovoProfileComplete& Delegate);
	// Queries the active profile of that type again.
	void RefreshActiveProfile(EQoKovoProfile::Type ProfileType, const FOnQoKovoProfileComplete& Delegate);
	UQoKovoProfileBase* GetKovoProfile(EQoKovoProfile::Type ProfileType);
	FString GetAccountId() const;

	// Null once the profile system has destroyed the group.
	UKovoProfileGroup* GetKovoProfileGroup() const { return ProfileGroup.Get(); }
	bool IsSharedAccount() const { return bIsSharedAccount; }
	bool IsKovoProfileValid() const { return bKovoProfileValid; }
	int32 GetProfileRequestsInFlight() const { return ProfileRequestsInFlight; }

private:
	void CreateAndQueryProfile(EQoKovoProfile::Type ProfileType, const FOnQoKovoProfileComplete& Delegate);
	UQoKovoProfileBase* CreateProfile(EQoKovoProfile::Type ProfileType, int32 Index, bool bMakeCurrent);
	void OnKovoRpcComplete(const FKovoQueryResult& Result, FOnQoKovoProfileComplete Delegate, bool bUpdateValid);
	// A query whose profile was destroyed while it was out: no longer in flight, its caller dropped.
	void OnStaleRpcComplete();
	// Answers every waiting caller with the outcome once no query is in flight.
	void AnswerCallers();
	static void AnswerLater(const FOnQoKovoProfileComplete& Delegate, bool bValid, const FText& Text);

	bool bKovoProfileValid = false;
	bool bIsSharedAccount = false;
	int32 ProfileRequestsInFlight = 0;
	// The profile system owns the group and its profiles and may destroy them at any time
	// (DestroyProfileGroup, or a group created in its place), so both are held weakly.
	TWeakObjectPtr<UKovoProfileGroup> ProfileGroup;
	TSharedPtr<const FUniqueNetId> PlayerId;
	TArray<TWeakObjectPtr<UQoKovoProfileBase>> ActiveProfiles;
	// Callers whose queries completed while others were still in flight; answered with the last.
	TArray<FOnQoKovoProfileComplete> WaitingCallers;
	// The error text of the last completed query that failed; empty after one that succeeded.
	FText LastFailureText;
};
