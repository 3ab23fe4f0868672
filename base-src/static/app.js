// Plumora front-end: tabs, the service status and the polling that follows
// the captured collection.
import { api, OFFLINE_MESSAGE } from './api.js';
import { followItems, initCaptures, refreshItems } from './captures.js';
import { initExtensionPanel } from './extension-panel.js';
import { initExtractor } from './extractor.js';
import { initFolder } from './folder.js';
import { initLink } from './link.js';
import { initPinterest } from './pinterest.js';
import { followRunningTasks } from './tasks.js';
import { $, showFailure } from './ui.js';

const POLL_MS = 1500;
const OFFLINE_POLL_MS = 4000;
const TAB_KEY = 'plumora.aba';

let seen = null; // { count, revision } last seen

function setOnline(online, version) {
  const pill = $('#service-status');
  $('#offline-banner').hidden = online;
  $('#offline-text').textContent = OFFLINE_MESSAGE;
  pill.className = `pill ${online ? 'pill-ok' : 'pill-error'}`;
  pill.textContent = online ? `Serviço ativo${version ? ` · v${version}` : ''}` : 'Serviço sem resposta';
}

let version = '';

async function poll() {
  let delay = POLL_MS;
  try {
    const state = await api('/api/bridge/state');
    const wasOffline = $('#service-status').classList.contains('pill-error');
    setOnline(true, version);
    // New rows come as changes; a count that moves alone (a removal
    // elsewhere) or a return from offline takes the whole list.
    if (!seen || seen.count !== state.count || seen.revision !== state.revision || wasOffline) {
      if (seen && !wasOffline && seen.revision !== state.revision) await followItems();
      else await refreshItems(state.revision);
      seen = { count: state.count, revision: state.revision };
    }
  } catch (failure) {
    if (failure.offline) {
      setOnline(false);
      delay = OFFLINE_POLL_MS;
    } else {
      showFailure($('#captures-messages'), failure);
    }
  }
  setTimeout(poll, delay);
}

async function loadVersion() {
  try {
    version = (await api('/api/bridge/health')).version ?? '';
    setOnline(true, version);
  } catch {
    // The poll reports the service's absence.
  }
}

function initTabs() {
  const tabs = [...document.querySelectorAll('[role=tab]')];
  const select = (tab, focus) => {
    for (const other of tabs) {
      const active = other === tab;
      other.setAttribute('aria-selected', String(active));
      other.tabIndex = active ? 0 : -1;
      document.getElementById(other.getAttribute('aria-controls')).hidden = !active;
    }
    if (focus) tab.focus();
    try {
      localStorage.setItem(TAB_KEY, tab.id);
    } catch {
      // The tab choice is a convenience only.
    }
  };
  for (const tab of tabs) {
    tab.addEventListener('click', () => select(tab, false));
    tab.addEventListener('keydown', (event) => {
      const index = tabs.indexOf(tab);
      const target = { ArrowRight: index + 1, ArrowLeft: index - 1, Home: 0, End: tabs.length - 1 }[event.key];
      if (target === undefined) return;
      event.preventDefault();
      select(tabs[(target + tabs.length) % tabs.length], true);
    });
  }
  let stored = null;
  try {
    stored = localStorage.getItem(TAB_KEY);
  } catch {
    stored = null;
  }
  select(tabs.find((tab) => tab.id === stored) ?? tabs[0], false);
}

function initBrand() {
  // The page stays whole without its brand image.
  const logo = $('#brand-logo');
  const hide = () => logo.classList.add('is-missing');
  logo.addEventListener('error', hide, { once: true });
  if (logo.complete && logo.naturalWidth === 0) hide();
}

initBrand();
initTabs();
initFolder();
initCaptures();
initLink();
initPinterest();
initExtensionPanel();
initExtractor();
followRunningTasks();
loadVersion();
poll();
