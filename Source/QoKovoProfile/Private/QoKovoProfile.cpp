/*
 * Creates a player's profile, queries it from the backend and tells the callers how that went. The
 * manager's Init makes the profile group, then the profile, then starts the first query. Every
 * refresh that finds a profile raises ProfileRequestsInFlight, and its reply lowers the count
 * again; callers wait in WaitingCallers until it reaches zero and are then answered together. The
 * profile itself reads its stats anew on each getter call and sends its commands as reflected
 * functions through ProcessEvent. On load, items are linked to template assets found in the asset
 * registry.
 */
#include "QoKovoProfileManager.h"

#include "AssetRegistry/AssetRegistryModule.h"
#include "Containers/Ticker.h"
#include "JsonObjectConverter.h"
#include "Modules/ModuleManager.h"
#include "QoProfileItem.h"

#include <cmath>

DEFINE_LOG_CATEGORY(LogQoProfile);

IMPLEMENT_MODULE(FDefaultGameModuleImpl, QoKovoProfile)

namespace
{
UEnum* MakeProfileEnum()
{
	// A function-local static is built on the first call and keeps one address from then on, so
	// the returned pointer stays valid.
	static UEnum Enum(TEXT("EQoKovoProfile"), TEXT("QoKovoProfile"), UEnum::ECppForm::Namespaced,
		{{TEXT("None"), EQoKovoProfile::None}, {TEXT("Profile"), EQoKovoProfile::Profile}, {TEXT("MAX"), EQoKovoProfile::MAX}}, false);
	return &Enum;
}
const KovoObjects::FTypeRegistrant ProfileEnumRegistrant(MakeProfileEnum());
const KovoObjects::FTypeRegistrant SharedUrlContextRegistrant(FQoSharedUrlContext::StaticStruct());

// A stat read as a JSON number, truncated toward zero and held within the int32 range.
int32 ReadClampedStat(const UKovoProfile& Profile, const FString& StatName)
{
	TSharedPtr<FJsonValue> Value = Profile.GetStat(StatName);
	double Number = 0.0;
	// The type check turns away a string such as "12", which TryGetNumber would otherwise parse.
	// NaN needs its own test because it fails both range comparisons below and would reach the
	// cast.
	if (!Value.IsValid() || Value->Type != EJson::Number || !Value->TryGetNumber(Number) || std::isnan(Number))
	{
		return 0;
	}
	// Both limits are tested before the cast, since converting a double outside the int32 range is
	// undefined. 3e9 becomes 2147483647, while -2.7 passes both tests and becomes -2.
	if (Number >= static_cast<double>(MAX_int32))
	{
		return MAX_int32;
	}
	if (Number <= static_cast<double>(MIN_int32))
	{
		return MIN_int32;
	}
	return static_cast<int32>(std::trunc(Number));
}

FName ReadNameStat(const UKovoProfile& Profile, const FString& StatName, const TCHAR* Default)
{
	TSharedPtr<FJsonValue> Value = Profile.GetStat(StatName);
	// Default stands in for a missing stat only. A stat that is present but gives no string, such
	// as a JSON object, leaves Text empty and yields the none name.
	if (!Value.IsValid())
	{
		return FName(Default);
	}
	FString Text;
	Value->TryGetString(Text);
	return FName(Text);
}

// The parameter blocks of the profile commands, in declared order.
struct FQoCheckForStuffParms
{
	FClientUrlContext Context;
};
// The only command that takes a dedicated server context; the other three take a client context.
struct FQoGrantXPParms
{
	int32 xpAmount = 0;
	FDedicatedServerUrlContext Context;
};
struct FQoSetAvatarAndFlagParms
{
	FString newAvatar;
	FString newFlag;
	FClientUrlContext Context;
};
struct FQoSetStarsParms
{
	int32 newGoldStars = 0;
	int32 newBlueStars = 0;
	FClientUrlContext Context;
};

// Remote requests run on the backend only; their local bodies are empty.
template <typename ParmsType>
void RemoteOnly(UQoKovoProfile&, ParmsType&)
{
}

constexpr uint32 CommandFlags = FUNC_Net | FUNC_NetReliable | FUNC_NetRequest | FUNC_Native | FUNC_Public;
} // namespace

FString EQoKovoProfile::ToString(Type ProfileType)
{
	// The lookup runs once and its result is kept, so the enum must be registered before the first
	// call. Without it every name comes back empty.
	static UEnum* Enum = FindEnumByPath(TEXT("/Script/QoKovoProfile.EQoKovoProfile"));
	return Enum != nullptr ? Enum->GetNameStringByValue(ProfileType) : FString();
}

FString EQoKovoProfile::ToProfileId(Type ProfileType, int32 Index)
{
	// Profile with index 0 is printed as "Profile0" and becomes "profile0", because
	// StandardizeCase lowers the first letter.
	return FJsonObjectConverter::StandardizeCase(FString::Printf(TEXT("%s%d"), *ToString(ProfileType), Index));
}

UScriptStruct* FQoSharedUrlContext::StaticStruct()
{
	static UScriptStruct Struct(TEXT("QoSharedUrlContext"), FBaseUrlContext::StaticStruct(), TEXT("QoKovoProfile"));
	return &Struct;
}

// The profile base

void UQoKovoProfileBase::RegisterReflection(UClass& Class)
{
	Class.ClassFlags |= CLASS_Config;
	Class.ClassConfigName = FName(TEXT("Game"));
	KovoReflection::AddProperty(Class, TEXT("ProfileManager"), &UQoKovoProfileBase::ProfileManager, CPF_Protected);
}

void UQoKovoProfileBase::Initialize(UKovoProfileGroup* InProfileGroup, const FString& InProfileId)
{
	Super::Initialize(InProfileGroup, InProfileId);
	// LoadClass gives null when the class can't be found, and the entry is added all the same;
	// ItemPostLoad checks for that.
	TemplateClasses.Add(TEXT("Item"), LoadClass<UObject>(TEXT("/Script/Vostrel.QoProfileItem")));
	for (int32 Value = EQoKovoProfile::None; Value < EQoKovoProfile::MAX; ++Value)
	{
		const EQoKovoProfile::Type Type = static_cast<EQoKovoProfile::Type>(Value);
		const FString TypeName = EQoKovoProfile::ToString(Type);
		// Case is ignored because ToProfileId lowers the first letter: "profile0" does not start
		// with "None" but does match "Profile". An id that matches no name leaves ProfileType as
		// it was.
		if (!TypeName.IsEmpty() && InProfileId.StartsWith(TypeName, ESearchCase::IgnoreCase))
		{
			ProfileType = Type;
			break;
		}
	}
}

// No object is made per item; ItemPostLoad attaches a template asset to the record instead.
UObject* UQoKovoProfileBase::CreateItemInstance(UClass* /*ItemClass*/, const FString& /*ItemId*/)
{
	return nullptr;
}

// A template type without a loaded class leaves TemplateObject untouched, whereas a known type
// whose asset isn't found sets it to null.
void UQoKovoProfileBase::ItemPostLoad(FKovoItem& Item)
{
	UClass* const* TemplateClass = TemplateClasses.Find(Item.TemplateType);
	if (TemplateClass != nullptr && *TemplateClass != nullptr)
	{
		Item.TemplateObject = GetItemTemplateObject(*TemplateClass, Item.TemplateId);
	}
}

UObject* UQoKovoProfileBase::GetItemTemplateObject(UClass* TemplateClass, const FString& TemplateId) const
{
	if (TemplateClass == nullptr)
	{
		return nullptr;
	}
	FAssetRegistryModule& AssetRegistryModule = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(FName(TEXT("AssetRegistry")));
	FARFilter Filter;
	Filter.ClassNames.Add(TemplateClass->GetFName());
	// The registry matches assets by class name, so the previous names are needed to find assets
	// still listed under one of them.
	Filter.ClassNames.Append(TemplateClass->PreviousNames);
	Filter.bRecursiveClasses = true;
	// Objects that exist only in memory are left out of the search.
	Filter.bIncludeOnlyOnDiskAssets = true;
	TArray<FAssetData> Assets;
	AssetRegistryModule.Get().GetAssets(Filter, Assets);

	FString AssetName;
	// The asset name is what follows the first dot: "Item.Sword" gives "Sword", and "Item.A.B"
	// gives "A.B". An id without a dot leaves the name empty, which ends the search with null.
	TemplateId.Split(TEXT("."), nullptr, &AssetName, ESearchCase::IgnoreCase);
	if (AssetName.IsEmpty())
	{
		return nullptr;
	}
	const FName WantedName(AssetName);
	for (const FAssetData& Asset : Assets)
	{
		// FName comparison ignores case, so "sword" also finds an asset called "Sword".
		if (Asset.AssetName == WantedName)
		{
			// GetAsset loads the asset if it isn't in memory yet. When that fails, the loop goes
			// on to another asset of the same name.
			if (UObject* Object = Asset.GetAsset())
			{
				return Object;
			}
		}
	}
	return nullptr;
}

// Results are appended, so what OutItems already holds is kept. Ids that no longer lead to an item
// are skipped.
void UQoKovoProfileBase::GetItemsByTemplateType(TArray<TSharedRef<const FKovoItem>>& OutItems, const FString& TemplateType) const
{
	const TSet<FString>* ItemIds = GetItemsByType(TemplateType);
	if (ItemIds == nullptr)
	{
		return;
	}
	for (const FString& ItemId : *ItemIds)
	{
		TSharedPtr<const FKovoItem> Item = GetItem(ItemId);
		if (Item.IsValid())
		{
			OutItems.Add(Item.ToSharedRef());
		}
	}
}

// Items without a template are left out, and two items with the same template add it twice, so the
// output doesn't line up with the items one to one.
void UQoKovoProfileBase::GetItemsByTemplateType(TArray<UObject*>& OutObjects, const FString& TemplateType) const
{
	TArray<TSharedRef<const FKovoItem>> Items;
	GetItemsByTemplateType(Items, TemplateType);
	for (const TSharedRef<const FKovoItem>& Item : Items)
	{
		if (Item->TemplateObject != nullptr)
		{
			OutObjects.Add(Item->TemplateObject);
		}
	}
}

// A profile without a manager counts as not shared.
bool UQoKovoProfileBase::IsSharedProfile() const
{
	const UQoKovoProfileManager* Manager = ProfileManager.Get();
	return Manager != nullptr && Manager->IsSharedAccount();
}

const UQoKovoProfileManager& UQoKovoProfileBase::GetProfileManager() const
{
	if (const UQoKovoProfileManager* Manager = ProfileManager.Get())
	{
		return *Manager;
	}
	// A profile made outside a manager: an empty manager (not shared, no group).
	static const UQoKovoProfileManager EmptyManager;
	return EmptyManager;
}

// The game's profile

void UQoKovoProfile::RegisterReflection(UClass& Class)
{
	using namespace KovoReflection;
	UFunction* Function = AddFunction(Class, TEXT("CheckForStuff"), CommandFlags, &RemoteOnly<FQoCheckForStuffParms>);
	// RepSkip marks the context as not replicated: it holds the local completion callback and is
	// no part of the command's data.
	AddParameter(*Function, TEXT("Context"), &FQoCheckForStuffParms::Context, CPF_RepSkip);

	Function = AddFunction(Class, TEXT("GrantXP"), CommandFlags, &RemoteOnly<FQoGrantXPParms>);
	AddParameter(*Function, TEXT("xpAmount"), &FQoGrantXPParms::xpAmount);
	AddParameter(*Function, TEXT("Context"), &FQoGrantXPParms::Context, CPF_RepSkip);

	Function = AddFunction(Class, TEXT("SetAvatarAndFlag"), CommandFlags, &RemoteOnly<FQoSetAvatarAndFlagParms>);
	AddParameter(*Function, TEXT("newAvatar"), &FQoSetAvatarAndFlagParms::newAvatar);
	AddParameter(*Function, TEXT("newFlag"), &FQoSetAvatarAndFlagParms::newFlag);
	AddParameter(*Function, TEXT("Context"), &FQoSetAvatarAndFlagParms::Context, CPF_RepSkip);

	Function = AddFunction(Class, TEXT("SetStars"), CommandFlags, &RemoteOnly<FQoSetStarsParms>);
	AddParameter(*Function, TEXT("newGoldStars"), &FQoSetStarsParms::newGoldStars);
	AddParameter(*Function, TEXT("newBlueStars"), &FQoSetStarsParms::newBlueStars);
	AddParameter(*Function, TEXT("Context"), &FQoSetStarsParms::Context, CPF_RepSkip);
}

void UQoKovoProfile::Initialize(UKovoProfileGroup* InProfileGroup, const FString& InProfileId)
{
	Super::Initialize(InProfileGroup, InProfileId);
}

int32 UQoKovoProfile::GetXP() const
{
	return ReadClampedStat(*this, TEXT("XP"));
}

FName UQoKovoProfile::GetAvatar() const
{
	return ReadNameStat(*this, TEXT("Avatar"), TEXT("Qo.Avatar.0"));
}

FName UQoKovoProfile::GetCountryFlag() const
{
	return ReadNameStat(*this, TEXT("CountryFlag"), TEXT("Sorvane"));
}

int32 UQoKovoProfile::GetChallengeStars(FName RewardTag) const
{
	// Any tag other than REWARD_BlueStars, the none name included, reads the gold stars.
	return ReadClampedStat(*this, RewardTag == FName(TEXT("REWARD_BlueStars")) ? TEXT("BlueStars") : TEXT("GoldStars"));
}

void UQoKovoProfile::CheckForStuff(const FClientUrlContext& Context)
{
	FQoCheckForStuffParms Parms;
	Parms.Context = Context;
	// The name must be the one given in RegisterReflection, as FindFunctionChecked asserts on an
	// unknown function. The other commands follow the same pattern.
	ProcessEvent(FindFunctionChecked(FName(TEXT("CheckForStuff"))), &Parms);
}

// The local body is empty, so the call itself doesn't change what GetXP returns.
void UQoKovoProfile::GrantXP(int32 xpAmount, const FDedicatedServerUrlContext& Context)
{
	FQoGrantXPParms Parms;
	Parms.xpAmount = xpAmount;
	Parms.Context = Context;
	ProcessEvent(FindFunctionChecked(FName(TEXT("GrantXP"))), &Parms);
}

void UQoKovoProfile::SetAvatarAndFlag(const FString& newAvatar, const FString& newFlag, const FClientUrlContext& Context)
{
	FQoSetAvatarAndFlagParms Parms;
	Parms.newAvatar = newAvatar;
	Parms.newFlag = newFlag;
	Parms.Context = Context;
	ProcessEvent(FindFunctionChecked(FName(TEXT("SetAvatarAndFlag"))), &Parms);
}

void UQoKovoProfile::SetStars(int32 newGoldStars, int32 newBlueStars, const FClientUrlContext& Context)
{
	FQoSetStarsParms Parms;
	Parms.newGoldStars = newGoldStars;
	Parms.newBlueStars = newBlueStars;
	Parms.Context = Context;
	ProcessEvent(FindFunctionChecked(FName(TEXT("SetStars"))), &Parms);
}

// The profile manager

void UQoKovoProfileManager::RegisterReflection(UClass& Class)
{
	using namespace KovoReflection;
	AddProperty(Class, TEXT("bKovoProfileValid"), &UQoKovoProfileManager::bKovoProfileValid, CPF_NativeAccessSpecifierPrivate);
	AddProperty(Class, TEXT("bIsSharedAccount"), &UQoKovoProfileManager::bIsSharedAccount, CPF_NativeAccessSpecifierPrivate);
	AddProperty(Class, TEXT("ProfileRequestsInFlight"), &UQoKovoProfileManager::ProfileRequestsInFlight, CPF_NativeAccessSpecifierPrivate);
	AddProperty(Class, TEXT("ProfileGroup"), &UQoKovoProfileManager::ProfileGroup, CPF_NativeAccessSpecifierPrivate);
	AddProperty(Class, TEXT("ActiveProfiles"), &UQoKovoProfileManager::ActiveProfiles, CPF_NativeAccessSpecifierPrivate);
}

UQoKovoProfileManager::~UQoKovoProfileManager() = default;

// Answers from the ticker, so the caller hears back only after the function it called has
// returned. The lambda holds copies and no pointer to the manager, so it can still run once the
// manager is gone. Returning false removes the ticker after one call.
void UQoKovoProfileManager::AnswerLater(const FOnQoKovoProfileComplete& Delegate, bool bValid, const FText& Text)
{
	FTicker::GetCoreTicker().AddTicker(TEXT("QoKovoProfileAnswer"), 0.0f, [Delegate, bValid, Text](float) {
		Delegate.ExecuteIfBound(bValid, Text);
		return false;
	});
}

void UQoKovoProfileManager::Init(const TSharedPtr<const FUniqueNetId>& InPlayerId, const TSharedPtr<const FUniqueNetId>& AccountId,
	const FString& DisplayName, const FOnQoKovoProfileComplete& Delegate)
{
	PlayerId = InPlayerId;
	UKovoProfileGroup* Group = CreateProfileGroup(FUniqueNetIdRepl(PlayerId), FUniqueNetIdRepl(AccountId), false, true);
	ProfileGroup = Group;
	Group->PlayerDisplayName = DisplayName;
	const bool bAccountValid = AccountId.IsValid() && AccountId->IsValid();
	// An account counts as shared only if its id is valid and is a different object from the
	// player's id.
	if (AccountId.Get() != PlayerId.Get() && bAccountValid)
	{
		Group->SharedAccountId = FUniqueNetIdRepl(AccountId);
		bIsSharedAccount = true;
	}
	else
	{
		bIsSharedAccount = false;
	}
	// Only the lack of both ids stops here; with one of them present the profile is still created
	// and queried.
	if (!PlayerId.IsValid() && !AccountId.IsValid())
	{
		bKovoProfileValid = false;
		LOG_LINE(LogQoProfile, Warning, TEXT("UQoKovoProfileManager::Init - no player or account id, no profile to load"));
		// The caller still hears that there is no profile, once.
		AnswerLater(Delegate, false, FText::FromString(TEXT("No player or account id to load a profile for")));
		return;
	}
	// Clearing the table first lets Init run again, because CreateAndQueryProfile refuses a slot
	// that is already taken. One empty slot is then added for each value below MAX.
	ActiveProfiles.Empty();
	ActiveProfiles.AddDefaulted(EQoKovoProfile::MAX);
	CreateAndQueryProfile(EQoKovoProfile::Profile, Delegate);
	bKovoProfileValid = true;
}

void UQoKovoProfileManager::CreateAndQueryProfile(EQoKovoProfile::Type ProfileType, const FOnQoKovoProfileComplete& Delegate)
{
	if (!ensure(ActiveProfiles.IsValidIndex(ProfileType) && !ActiveProfiles[ProfileType].IsValid()))
	{
		return;
	}
	// CreateProfile may return null. The slot then stays empty, and RefreshActiveProfile answers
	// the caller with a failure.
	ActiveProfiles[ProfileType] = CreateProfile(ProfileType, 0, true);
	RefreshActiveProfile(ProfileType, Delegate);
}

UQoKovoProfileBase* UQoKovoProfileManager::CreateProfile(EQoKovoProfile::Type ProfileType, int32 Index, bool bMakeCurrent)
{
	UKovoProfileGroup* Group = ProfileGroup.Get();
	// Profile is the only type that can be created; None and MAX give null, as does a missing
	// group.
	if (ProfileType != EQoKovoProfile::Profile || Group == nullptr)
	{
		return nullptr;
	}
	UQoKovoProfile* Profile = Cast<UQoKovoProfile>(Group->AddProfile(EQoKovoProfile::ToProfileId(ProfileType, Index), UQoKovoProfile::StaticClass(), bMakeCurrent));
	if (Profile != nullptr)
	{
		// IsSharedProfile and GetProfileManager depend on this link back to the manager.
		Profile->ProfileManager = this;
	}
	return Profile;
}

void UQoKovoProfileManager::RefreshActiveProfile(EQoKovoProfile::Type ProfileType, const FOnQoKovoProfileComplete& Delegate)
{
	UQoKovoProfileBase* Profile = ActiveProfiles.IsValidIndex(ProfileType) ? ActiveProfiles[ProfileType].Get() : nullptr;
	if (Profile == nullptr)
	{
		LOG_LINE(LogQoProfile, Warning, TEXT("UQoKovoProfileManager::RefreshActiveProfile - no active profile %s"), *EQoKovoProfile::ToString(ProfileType));
		AnswerLater(Delegate, false, FText::FromString(FString::Printf(TEXT("No active profile %s"), *EQoKovoProfile::ToString(ProfileType))));
		return;
	}
	// Counted before the query is sent, because the reply lowers the count and could arrive during
	// the call itself.
	++ProfileRequestsInFlight;
	// The reply may come after the manager or the profile is gone, so the lambda holds weak
	// pointers and checks both. Without a manager nothing is left to update.
	TWeakObjectPtr<UQoKovoProfileManager> WeakThis(this);
	TWeakObjectPtr<UQoKovoProfileBase> WeakProfile(Profile);
	const FOnKovoQueryComplete OnQueryComplete = FOnKovoQueryComplete::CreateLambda([WeakThis, WeakProfile, Delegate](const FKovoQueryResult& Result) {
		UQoKovoProfileManager* Manager = WeakThis.Get();
		if (Manager == nullptr)
		{
			return;
		}
		if (WeakProfile.IsValid())
		{
			Manager->OnKovoRpcComplete(Result, Delegate, true);
		}
		else
		{
			Manager->OnStaleRpcComplete();
		}
	});
	// Both arms are wrapped as pointers to the base because the two context types differ. The
	// context is owned here and destroyed when this function returns, after the query has been
	// started.
	TUniquePtr<FBaseUrlContext> Context = bIsSharedAccount ? TUniquePtr<FBaseUrlContext>(new FQoSharedUrlContext(OnQueryComplete))
														   : TUniquePtr<FBaseUrlContext>(new FClientUrlContext(OnQueryComplete));
	Profile->ForceQueryProfile(*Context);
}

// With two refreshes in flight, a failed first reply lowers the count from 2 to 1 and its caller
// waits. If the second succeeds, the count reaches 0 and both callers hear success.
void UQoKovoProfileManager::OnKovoRpcComplete(const FKovoQueryResult& Result, FOnQoKovoProfileComplete Delegate, bool bUpdateValid)
{
	if (ensure(ProfileRequestsInFlight > 0))
	{
		--ProfileRequestsInFlight;
	}
	LastFailureText = FText();
	if (bUpdateValid)
	{
		bKovoProfileValid = Result.bSucceeded;
		if (!Result.bSucceeded)
		{
			LastFailureText = Result.GetErrorMessage();
		}
	}
	// Answered with the outcome of the last query in flight.
	WaitingCallers.Add(MoveTemp(Delegate));
	AnswerCallers();
}

void UQoKovoProfileManager::OnStaleRpcComplete()
{
	if (ensure(ProfileRequestsInFlight > 0))
	{
		--ProfileRequestsInFlight;
	}
	// Its answer belongs to a profile that no longer exists; whoever still waits on a live one
	// hears the last live outcome once the last query is back.
	AnswerCallers();
}

void UQoKovoProfileManager::AnswerCallers()
{
	// Replies that arrive while others are pending stop here, so callers are not answered with an
	// outcome that may still change.
	if (ProfileRequestsInFlight > 0 || WaitingCallers.Num() == 0)
	{
		return;
	}
	FString DisplayName;
	UQoKovoProfileBase* Profile = ActiveProfiles.IsValidIndex(EQoKovoProfile::Profile) ? ActiveProfiles[EQoKovoProfile::Profile].Get() : nullptr;
	TSharedPtr<FJsonValue> Stat = Profile != nullptr ? Profile->GetStat(TEXT("displayName")) : nullptr;
	if (Stat.IsValid())
	{
		Stat->TryGetString(DisplayName);
	}
	const UKovoProfileGroup* Group = ProfileGroup.Get();
	// The name kept in the group fills in when the profile has no displayName stat or an empty
	// one.
	if (DisplayName.IsEmpty() && Group != nullptr)
	{
		DisplayName = Group->PlayerDisplayName;
	}
	const FText Text = bKovoProfileValid ? FText::FromString(DisplayName) : LastFailureText;
	// The list is moved out before any caller runs, because a caller may start another refresh and
	// add to WaitingCallers, which would disturb a loop over it. The validity is copied for the
	// same reason, so everyone in this round hears the same result.
	TArray<FOnQoKovoProfileComplete> Callers = MoveTemp(WaitingCallers);
	WaitingCallers.Empty();
	const bool bValid = bKovoProfileValid;
	for (const FOnQoKovoProfileComplete& Caller : Callers)
	{
		Caller.ExecuteIfBound(bValid, Text);
	}
}

UQoKovoProfileBase* UQoKovoProfileManager::GetKovoProfile(EQoKovoProfile::Type ProfileType)
{
	// Before Init has filled the table this returns null without a warning.
	if (ActiveProfiles.Num() == 0)
	{
		return nullptr;
	}
	if (!ActiveProfiles.IsValidIndex(ProfileType))
	{
		LOG_LINE(LogQoProfile, Warning, TEXT("UQoKovoProfileManager::GetKovoProfile - no profile type %d"), static_cast<int32>(ProfileType));
		return nullptr;
	}
	if (UQoKovoProfileBase* Active = ActiveProfiles[ProfileType].Get())
	{
		return Active;
	}
	LOG_LINE(LogQoProfile, Warning, TEXT("UQoKovoProfileManager::GetKovoProfile - Profile %s - If running game on Kovo, this should not happen, please report."),
		*EQoKovoProfile::ToString(ProfileType));
	// The fallback is not made current. For None the result is null, since CreateProfile makes
	// only the Profile type.
	return CreateProfile(ProfileType, 0, false);
}

// Gives the player's own id even when a shared account is in use, and an empty string when there
// is no player id.
FString UQoKovoProfileManager::GetAccountId() const
{
	return PlayerId.IsValid() ? PlayerId->ToString() : FString();
}

IMPLEMENT_KOVO_CLASS(UQoKovoProfileBase)
IMPLEMENT_KOVO_CLASS(UQoKovoProfile)
IMPLEMENT_KOVO_CLASS(UQoKovoProfileManager)
