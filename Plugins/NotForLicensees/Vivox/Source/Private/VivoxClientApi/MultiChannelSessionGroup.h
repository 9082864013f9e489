// The SDK session group of one login, its channels and their participants.
#pragma once

#include "ClientApiCommon.h"
#include "VivoxClientApi/IClientApiEventHandler.h"

#include "VoiceSdk.h"

#include <map>
#include <memory>
#include <string>

namespace VivoxClientApi
{
class Participant
{
public:
	explicit Participant(const Uri& uri) : m_uri(uri) {}

	// Sends the wanted muted-for-me value when it differs and no request is out.
	void NextState(const std::string& sessionHandle);

	Uri m_uri;
	int m_speaking = -1; // -1 not yet known, 0 silent, 1 speaking
	double m_energy = -1.0;
	bool m_currentMutedForMe = false;
	bool m_desiredMutedForMe = false;
	bool m_muteRequestPending = false;
	bool m_mutedForAll = false;
	unsigned int m_activeMedia = 0;
};

class Channel
{
public:
	enum ChannelState
	{
		ChannelStateDisconnected = 0,
		ChannelStateConnecting = 1,
		ChannelStateConnected = 2,
		ChannelStateDisconnecting = 3,
	};

	Channel(IClientApiEventHandler* app, const Uri& uri);

	void NextState(const std::string& sessionGroupHandle, const AccountName& accountName);
	Participant* FindParticipant(const Uri& uri);
	void DropParticipants() { m_participants.clear(); }
	// False when the handler ended the channel's group meanwhile (groupAlive expired).
	bool HandleMuteResponse(vx_resp_base_t* resp, const std::weak_ptr<void>& groupAlive);

	int GetCurrentState() const { return m_currentState; }
	int GetDesiredState() const { return m_desiredState; }

	std::map<Uri, std::unique_ptr<Participant>> m_participants;
	int m_desiredState = ChannelStateDisconnected;
	int m_currentState = ChannelStateDisconnected;
	int m_desiredMedia = 0;
	int m_currentMedia = 0;
	Uri m_channelUri;
	std::string m_accessToken;
	std::string m_sessionHandle;
	IClientApiEventHandler* m_handler;
	AccountName m_accountName;
};

class MultiChannelSessionGroup
{
public:
	explicit MultiChannelSessionGroup(IClientApiEventHandler* handler) : m_handler(handler) {}

	VCSStatus JoinChannel(const Uri& channelUri, const char* accessToken, bool multiChannel, int mediaMask);
	VCSStatus LeaveChannel(const Uri& channelUri);
	VCSStatus SetParticipantMutedForMe(const Uri& participantUri, const Uri& channelUri, bool muted);

	void SetSessionGroupHandle(const AccountName& accountName, const std::string& accountHandle);
	void NextState(const AccountName& accountName, const std::string& accountHandle);
	// Forgets the group and every channel, without telling the handler.
	void Clear();

	Channel* FindChannel(const Uri& channelUri);
	Channel* FindChannelBySessionHandle(const char* handle);

	void HandleEvent(vx_evt_base_t* evt);
	void HandleResponse(vx_resp_base_t* resp);

	const std::string& GetSessionGroupHandle() const { return m_sessionGroupHandle; }
	const std::map<Uri, std::unique_ptr<Channel>>& GetChannels() const { return m_channels; }

private:
	void HandleMediaEvent(vx_evt_media_stream_updated_t* evt);
	void HandleParticipantAdded(vx_evt_participant_added_t* evt);
	void HandleParticipantRemoved(vx_evt_participant_removed_t* evt);
	void HandleParticipantUpdated(vx_evt_participant_updated_t* evt);

	std::string m_sessionGroupHandle;
	std::string m_accountHandle;
	AccountName m_accountName;
	std::map<Uri, std::unique_ptr<Channel>> m_channels;
	IClientApiEventHandler* m_handler;
	Lifetime m_life;
};
} // namespace VivoxClientApi
