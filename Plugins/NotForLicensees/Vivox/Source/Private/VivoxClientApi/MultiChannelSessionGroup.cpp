#include "MultiChannelSessionGroup.h"

#include "ClientApiCommon.h"

#include <cmath>
#include <vector>

namespace VivoxClientApi
{
namespace
{
constexpr const char* GroupSetHandle = "VivoxClientApi::MultiChannelSessionGroup::SetSessionGroupHandle";
constexpr const char* GroupFindBySession = "VivoxClientApi::MultiChannelSessionGroup::FindChannelBySessionHandle";
constexpr const char* GroupHandleEvent = "VivoxClientApi::MultiChannelSessionGroup::HandleEvent";
constexpr const char* GroupHandleResponse = "VivoxClientApi::MultiChannelSessionGroup::HandleResponse";
constexpr const char* ChannelCtor = "VivoxClientApi::Channel::Channel";
constexpr const char* ChannelNextState = "VivoxClientApi::Channel::NextState";
constexpr const char* ChannelHandleResponse = "VivoxClientApi::Channel::HandleResponse";
} // namespace

void Participant::NextState(const std::string& sessionHandle)
{
	if (m_muteRequestPending || m_currentMutedForMe == m_desiredMutedForMe)
	{
		return;
	}
	auto* req = NewRequest(vx_req_session_set_participant_mute_for_me_create);
	if (req == nullptr)
	{
		return;
	}
	req->session_handle = SdkCopy(sessionHandle);
	req->participant_uri = SdkCopy(m_uri.ToString());
	req->mute = m_desiredMutedForMe ? 1 : 0;
	m_muteRequestPending = true;
	IssueRequest(&req->base);
}

Channel::Channel(IClientApiEventHandler* app, const Uri& uri) : m_channelUri(uri), m_handler(app)
{
	if (app == nullptr)
	{
		VCS_ASSERT_REPORT(app, ChannelCtor, "app != NULL");
	}
	if (!uri.IsValid())
	{
		VCS_ASSERT_REPORT(app, ChannelCtor, "uri.IsValid()");
	}
}

Participant* Channel::FindParticipant(const Uri& uri)
{
	auto It = m_participants.find(uri);
	return It == m_participants.end() ? nullptr : It->second.get();
}

void Channel::NextState(const std::string& sessionGroupHandle, const AccountName& accountName)
{
	if (sessionGroupHandle.empty())
	{
		VCS_ASSERT_REPORT(m_handler, ChannelNextState, "!sessionGroupHandle.empty()");
		return;
	}
	m_accountName = accountName;

	if (m_currentState == ChannelStateDisconnected && m_desiredState == ChannelStateConnected)
	{
		if (!m_channelUri.IsValid())
		{
			VCS_ASSERT_REPORT(m_handler, ChannelNextState, "m_channelUri.IsValid()");
			return;
		}
		const std::string h = GenerateHandle("S");
		auto* req = NewRequest(vx_req_sessiongroup_add_session_create);
		if (req == nullptr)
		{
			return;
		}
		req->sessiongroup_handle = SdkCopy(sessionGroupHandle);
		req->uri = SdkCopy(m_channelUri.ToString());
		req->base.cookie = SdkCopy(h);
		req->session_handle = SdkCopy(h);
		if (!m_accessToken.empty())
		{
			req->access_token = SdkCopy(m_accessToken);
		}
		req->connect_audio = m_desiredMedia & 1;
		req->connect_text = m_desiredMedia & 2;
		m_sessionHandle = h;
		m_currentState = ChannelStateConnecting;
		IssueRequest(&req->base);

		auto* tx = NewRequest(vx_req_sessiongroup_set_tx_all_sessions_create);
		if (tx != nullptr)
		{
			tx->sessiongroup_handle = SdkCopy(sessionGroupHandle);
			IssueRequest(&tx->base);
		}
		return;
	}

	if ((m_currentState == ChannelStateConnecting || m_currentState == ChannelStateConnected) &&
		m_desiredState == ChannelStateDisconnected)
	{
		auto* req = NewRequest(vx_req_sessiongroup_remove_session_create);
		if (req == nullptr)
		{
			return;
		}
		req->session_handle = SdkCopy(m_sessionHandle);
		req->sessiongroup_handle = SdkCopy(sessionGroupHandle);
		m_currentState = ChannelStateDisconnecting;
		IssueRequest(&req->base);
		return;
	}

	if (m_currentState == ChannelStateConnected && m_desiredState == ChannelStateConnected)
	{
		if (m_currentMedia == 0 || m_currentMedia == m_desiredMedia)
		{
			return;
		}
		const bool wantText = (m_desiredMedia & 2) != 0, haveText = (m_currentMedia & 2) != 0;
		const bool wantAudio = (m_desiredMedia & 1) != 0, haveAudio = (m_currentMedia & 1) != 0;
		auto issue = [this](auto create) {
			auto* req = NewRequest(create);
			if (req != nullptr)
			{
				req->session_handle = SdkCopy(m_sessionHandle);
				IssueRequest(&req->base);
			}
		};
		if (wantText && !haveText)
		{
			issue(vx_req_session_text_connect_create);
		}
		if (haveText && !wantText)
		{
			issue(vx_req_session_text_disconnect_create);
		}
		if (haveAudio && !wantAudio)
		{
			issue(vx_req_session_media_disconnect_create);
		}
		if (wantAudio && !haveAudio)
		{
			issue(vx_req_session_media_connect_create);
		}
	}
}

bool Channel::HandleMuteResponse(vx_resp_base_t* resp, const std::weak_ptr<void>& groupAlive)
{
	auto* req = reinterpret_cast<vx_req_session_set_participant_mute_for_me_t*>(resp->request);
	Participant* p = FindParticipant(Uri(req->participant_uri));
	if (p == nullptr)
	{
		VCS_ASSERT_REPORT(m_handler, ChannelHandleResponse, "p != NULL");
		return true;
	}
	const bool m = req->mute != 0;
	if (resp->return_code != 0)
	{
		if (p->m_desiredMutedForMe == m)
		{
			p->m_desiredMutedForMe = p->m_currentMutedForMe;
		}
		m_handler->onSetParticipantMutedForMeFailed(m_accountName, p->m_uri, m_channelUri, m, resp->status_code);
	}
	else
	{
		p->m_currentMutedForMe = m;
		m_handler->onSetParticipantMutedForMeCompleted(m_accountName, p->m_uri, m_channelUri, m);
	}
	if (groupAlive.expired())
	{
		return false;
	}
	// The participant is dropped only by the SDK's events, never by a handler call, so p is
	// still ours while the group lives.
	p->m_muteRequestPending = false;
	p->NextState(m_sessionHandle);
	return true;
}

VCSStatus MultiChannelSessionGroup::JoinChannel(const Uri& channelUri, const char* accessToken, bool multiChannel, int mediaMask)
{
	if (!channelUri.IsValid())
	{
		return VCS_STATUS_INVALID_ARGUMENT;
	}
	Channel* c = FindChannel(channelUri);
	if (c == nullptr)
	{
		c = m_channels.emplace(channelUri, std::make_unique<Channel>(m_handler, channelUri)).first->second.get();
	}
	if (!multiChannel)
	{
		for (auto& [uri, other] : m_channels)
		{
			if (other.get() != c)
			{
				other->m_desiredState = Channel::ChannelStateDisconnected;
			}
		}
	}
	c->m_accessToken = TextOf(accessToken);
	c->m_desiredState = Channel::ChannelStateConnected;
	c->m_desiredMedia = mediaMask;
	return VCS_STATUS_SUCCESS;
}

VCSStatus MultiChannelSessionGroup::LeaveChannel(const Uri& channelUri)
{
	if (Channel* c = FindChannel(channelUri))
	{
		c->m_desiredState = Channel::ChannelStateDisconnected;
	}
	return VCS_STATUS_SUCCESS;
}

VCSStatus MultiChannelSessionGroup::SetParticipantMutedForMe(const Uri& participantUri, const Uri& channelUri, bool muted)
{
	if (!channelUri.IsValid())
	{
		return VCS_STATUS_INVALID_ARGUMENT;
	}
	Channel* c = FindChannel(channelUri);
	Participant* p = c != nullptr ? c->FindParticipant(participantUri) : nullptr;
	if (p == nullptr)
	{
		return VCS_STATUS_NO_EXIST;
	}
	if (p->m_desiredMutedForMe == muted)
	{
		return VCS_STATUS_SUCCESS;
	}
	p->m_desiredMutedForMe = muted;
	p->NextState(c->m_sessionHandle);
	return VCS_STATUS_SUCCESS;
}

void MultiChannelSessionGroup::SetSessionGroupHandle(const AccountName& accountName, const std::string& accountHandle)
{
	if (accountHandle.empty())
	{
		VCS_ASSERT_REPORT(m_handler, GroupSetHandle, "!accountHandle.empty()");
		return;
	}
	if (!m_sessionGroupHandle.empty())
	{
		return;
	}
	if (!m_accountHandle.empty())
	{
		VCS_ASSERT_REPORT(m_handler, GroupSetHandle, "m_accountHandle.empty()");
	}
	if (m_accountName.IsValid() && m_accountName != accountName)
	{
		VCS_ASSERT_REPORT(m_handler, GroupSetHandle, "!m_accountName.IsValid() || m_accountName == accountName");
	}
	m_accountHandle = accountHandle;
	m_accountName = accountName;
	const std::string h = GenerateHandle("G");
	auto* req = NewRequest(vx_req_sessiongroup_create_create);
	m_sessionGroupHandle = h;
	if (req == nullptr)
	{
		return;
	}
	req->account_handle = SdkCopy(accountHandle);
	req->base.cookie = SdkCopy(h);
	req->sessiongroup_handle = SdkCopy(h);
	IssueRequest(&req->base);
}

void MultiChannelSessionGroup::NextState(const AccountName& accountName, const std::string& accountHandle)
{
	SetSessionGroupHandle(accountName, accountHandle);

	std::vector<Channel*> leave, join, keep;
	bool anyConnecting = false;
	for (auto& [uri, c] : m_channels)
	{
		const int current = c->GetCurrentState(), desired = c->GetDesiredState();
		if (desired == Channel::ChannelStateDisconnected && current == Channel::ChannelStateConnected)
		{
			leave.push_back(c.get());
		}
		else if (desired == Channel::ChannelStateConnected && current == Channel::ChannelStateDisconnected)
		{
			join.push_back(c.get());
		}
		else if (desired == Channel::ChannelStateConnected && current == Channel::ChannelStateConnected)
		{
			keep.push_back(c.get());
		}
		anyConnecting = anyConnecting || current == Channel::ChannelStateConnecting;
	}
	// Joins go one at a time, before anything else moves.
	if (!anyConnecting && !join.empty())
	{
		join.front()->NextState(m_sessionGroupHandle, m_accountName);
		return;
	}
	for (Channel* c : leave)
	{
		c->NextState(m_sessionGroupHandle, m_accountName);
	}
	if (!keep.empty())
	{
		for (Channel* c : join)
		{
			c->NextState(m_sessionGroupHandle, m_accountName);
		}
	}
	for (Channel* c : keep)
	{
		c->NextState(m_sessionGroupHandle, m_accountName);
	}
}

void MultiChannelSessionGroup::Clear()
{
	m_sessionGroupHandle.clear();
	m_accountHandle.clear();
	m_channels.clear();
}

Channel* MultiChannelSessionGroup::FindChannel(const Uri& channelUri)
{
	auto It = m_channels.find(channelUri);
	return It == m_channels.end() ? nullptr : It->second.get();
}

Channel* MultiChannelSessionGroup::FindChannelBySessionHandle(const char* handle)
{
	if (handle == nullptr)
	{
		VCS_ASSERT_REPORT(m_handler, GroupFindBySession, "handle != NULL");
		return nullptr;
	}
	if (handle[0] == 0)
	{
		VCS_ASSERT_REPORT(m_handler, GroupFindBySession, "handle[0] != 0");
		return nullptr;
	}
	for (auto& [uri, c] : m_channels)
	{
		if (c->m_sessionHandle == handle)
		{
			return c.get();
		}
	}
	return nullptr;
}

void MultiChannelSessionGroup::HandleEvent(vx_evt_base_t* evt)
{
	switch (evt->type)
	{
	case evt_media_stream_updated:
		HandleMediaEvent(reinterpret_cast<vx_evt_media_stream_updated_t*>(evt));
		break;
	case evt_text_stream_updated:
	{
		auto* e = reinterpret_cast<vx_evt_text_stream_updated_t*>(evt);
		if (Channel* c = FindChannelBySessionHandle(e->session_handle))
		{
			if (e->state == 1)
			{
				c->m_currentMedia |= 2;
			}
			else if (e->state == 0 || e->state == 3)
			{
				c->m_currentMedia &= ~2;
			}
		}
		break;
	}
	case evt_participant_added:
		HandleParticipantAdded(reinterpret_cast<vx_evt_participant_added_t*>(evt));
		break;
	case evt_participant_removed:
		HandleParticipantRemoved(reinterpret_cast<vx_evt_participant_removed_t*>(evt));
		break;
	case evt_participant_updated:
		HandleParticipantUpdated(reinterpret_cast<vx_evt_participant_updated_t*>(evt));
		break;
	default:
		break;
	}
}

void MultiChannelSessionGroup::HandleMediaEvent(vx_evt_media_stream_updated_t* evt)
{
	Channel* c = FindChannelBySessionHandle(evt->session_handle);
	if (c == nullptr)
	{
		VCS_ASSERT_REPORT(m_handler, GroupHandleEvent, "c != NULL");
		return;
	}
	// The handler may end this group (a game that disconnects when it hears the join failed):
	// what follows a handler call is taken beforehand.
	IClientApiEventHandler* const handler = m_handler;
	const AccountName accountName = m_accountName;
	if (evt->state == session_media_disconnected)
	{
		const bool wasLeaving = c->m_desiredState == Channel::ChannelStateDisconnected;
		if (evt->status_code != 0)
		{
			c->m_desiredState = Channel::ChannelStateDisconnected;
		}
		if (c->m_currentState != Channel::ChannelStateDisconnected)
		{
			c->m_currentState = Channel::ChannelStateDisconnected;
			c->DropParticipants();
		}
		// A session ended by the service, or one the application left, is an exit; a normal end
		// of a channel that is still wanted is rejoined quietly by the next step.
		if (evt->status_code != 0 || wasLeaving)
		{
			handler->onChannelExited(accountName, c->m_channelUri, evt->status_code);
		}
		if (evt->status_code == 0 && evt->call_stats != nullptr)
		{
			handler->onCallStatsUpdated(accountName, *evt->call_stats, true);
		}
	}
	else if (evt->state == session_media_statistics && evt->call_stats != nullptr)
	{
		m_handler->onCallStatsUpdated(m_accountName, *evt->call_stats, true);
	}
}

void MultiChannelSessionGroup::HandleParticipantAdded(vx_evt_participant_added_t* evt)
{
	Channel* c = FindChannelBySessionHandle(evt->session_handle);
	if (c == nullptr)
	{
		VCS_ASSERT_REPORT(m_handler, GroupHandleEvent, "c != NULL");
		return;
	}
	const Uri p(evt->participant_uri);
	if (c->FindParticipant(p) != nullptr)
	{
		VCS_ASSERT_REPORT(m_handler, GroupHandleEvent, "p == NULL");
		return;
	}
	c->m_participants.emplace(p, std::make_unique<Participant>(p));
	const bool isSelf = evt->is_current_user != 0;
	if (isSelf)
	{
		if (c->GetCurrentState() != Channel::ChannelStateConnecting)
		{
			VCS_ASSERT_REPORT(m_handler, GroupHandleEvent, "GetCurrentState() == Channel::ChannelStateConnecting");
		}
		else
		{
			c->m_currentState = Channel::ChannelStateConnected;
			const auto alive = m_life.Watch();
			m_handler->onChannelJoined(m_accountName, c->m_channelUri);
			if (alive.expired())
			{
				return;
			}
		}
	}
	m_handler->onParticipantAdded(m_accountName, c->m_channelUri, p, isSelf);
}

void MultiChannelSessionGroup::HandleParticipantRemoved(vx_evt_participant_removed_t* evt)
{
	Channel* c = FindChannelBySessionHandle(evt->session_handle);
	if (c == nullptr)
	{
		VCS_ASSERT_REPORT(m_handler, GroupHandleEvent, "c != NULL");
		return;
	}
	const Uri p(evt->participant_uri);
	auto It = c->m_participants.find(p);
	if (It == c->m_participants.end())
	{
		return;
	}
	const bool isSelf = evt->is_current_user != 0;
	const auto alive = m_life.Watch();
	m_handler->onParticipantLeft(m_accountName, c->m_channelUri, p, isSelf,
		static_cast<IClientApiEventHandler::ParticipantLeftReason>(evt->reason));
	if (alive.expired())
	{
		return;
	}
	c->m_participants.erase(p);
	if (isSelf)
	{
		c->m_currentMedia = 0;
	}
}

void MultiChannelSessionGroup::HandleParticipantUpdated(vx_evt_participant_updated_t* evt)
{
	Channel* c = FindChannelBySessionHandle(evt->session_handle);
	if (c == nullptr)
	{
		return;
	}
	const Uri uri(evt->participant_uri);
	Participant* p = c->FindParticipant(uri);
	if (p == nullptr)
	{
		return;
	}
	// 0xFFFFFFFF is the SDK's "unchanged": the participant's known mask stands, here and below.
	constexpr unsigned int unchangedMedia = 0xFFFFFFFFu;
	const bool mediaKnown = evt->active_media != unchangedMedia;
	if (mediaKnown)
	{
		p->m_activeMedia = evt->active_media;
	}
	const unsigned int activeMedia = p->m_activeMedia;
	bool changed = false;
	const int speaking = evt->is_speaking != 0 ? 1 : 0;
	if (p->m_speaking != speaking)
	{
		p->m_speaking = speaking;
		changed = true;
	}
	if (!(p->m_energy == evt->energy))
	{
		p->m_energy = evt->energy;
		changed = true;
	}
	const bool mutedForAll = evt->is_muted_for_all != 0;
	if (p->m_mutedForAll != mutedForAll)
	{
		p->m_mutedForAll = mutedForAll;
		changed = true;
	}
	const bool isSelf = evt->is_current_user != 0;
	if (changed && (activeMedia & 1) != 0)
	{
		const auto alive = m_life.Watch();
		m_handler->onParticipantUpdated(m_accountName, c->m_channelUri, uri, isSelf, speaking != 0, evt->energy, mutedForAll);
		if (alive.expired())
		{
			return;
		}
	}
	if (isSelf && mediaKnown)
	{
		c->m_currentMedia = static_cast<int>(activeMedia);
	}
}

void MultiChannelSessionGroup::HandleResponse(vx_resp_base_t* resp)
{
	if (m_accountHandle.empty())
	{
		VCS_ASSERT_REPORT(m_handler, GroupHandleResponse, "!m_accountHandle.empty()");
		return;
	}
	if (resp->type == resp_sessiongroup_set_tx_all_sessions)
	{
		const auto alive = m_life.Watch();
		if (resp->return_code != 0)
		{
			m_handler->onSetChannelTransmissionToAllFailed(m_accountName, resp->status_code);
		}
		else
		{
			m_handler->onSetChannelTransmissionToAllCompleted(m_accountName);
		}
		if (!alive.expired())
		{
			NextState(m_accountName, m_accountHandle);
		}
		return;
	}

	const char* sessionHandle = nullptr;
	if (resp->type == resp_sessiongroup_add_session)
	{
		sessionHandle = reinterpret_cast<vx_req_sessiongroup_add_session_t*>(resp->request)->session_handle;
	}
	else if (resp->type == resp_session_set_participant_mute_for_me)
	{
		sessionHandle = reinterpret_cast<vx_req_session_set_participant_mute_for_me_t*>(resp->request)->session_handle;
	}
	else
	{
		return;
	}
	Channel* c = FindChannelBySessionHandle(sessionHandle);
	if (c == nullptr)
	{
		VCS_ASSERT_REPORT(m_handler, GroupHandleResponse, "c != NULL");
		return;
	}

	if (resp->type == resp_sessiongroup_add_session)
	{
		// Any refusal ends the join: a channel left connecting would hold back every later join.
		if (resp->return_code != 0)
		{
			if (c->m_desiredState == Channel::ChannelStateConnected)
			{
				const Uri channelUri = c->m_channelUri;
				m_channels.erase(channelUri);
				m_handler->onChannelJoinFailed(m_accountName, channelUri, resp->status_code);
			}
			else
			{
				c->m_currentState = Channel::ChannelStateDisconnected;
				c->DropParticipants();
			}
		}
		return;
	}

	if (c->HandleMuteResponse(resp, m_life.Watch()))
	{
		c->NextState(m_sessionGroupHandle, m_accountName);
	}
}
} // namespace VivoxClientApi
