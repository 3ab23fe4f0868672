// The toolbar popup: whether the service answers, what this tab sent, and a
// capture of the page on demand.
const ext = globalThis.browser ?? globalThis.chrome;
const byId = (id) => document.getElementById(id);

async function activeTab() {
  const [tab] = await ext.tabs.query({ active: true, currentWindow: true });
  return tab;
}

const SERVICE_ORIGINS = { origins: ['http://127.0.0.1:8765/*'] };

// Firefox lets the user hold back host access; without it no call can reach
// the service, whether it runs or not.
async function hasServiceAccess() {
  try {
    return await ext.permissions.contains(SERVICE_ORIGINS);
  } catch {
    return true;
  }
}

async function showService() {
  const pill = byId('service');
  const grant = byId('grant');
  try {
    const health = await callService('/api/bridge/health');
    pill.textContent = `Plumora conectado · v${health.version}`;
    pill.className = 'pill ok';
    grant.hidden = true;
  } catch {
    const allowed = await hasServiceAccess();
    pill.textContent = allowed
      ? 'O Plumora não está respondendo. Abra o programa no computador.'
      : 'A extensão ainda não tem permissão para falar com o Plumora.';
    pill.className = 'pill error';
    grant.hidden = allowed;
  }
}

byId('grant').addEventListener('click', async () => {
  await ext.permissions.request(SERVICE_ORIGINS).catch(() => false);
  await showService();
});

async function showStats(tab) {
  if (!tab) return;
  const stats = await ext.runtime.sendMessage({ type: 'plumora:tab-stats', tabId: tab.id });
  byId('sent').textContent = String(stats?.sent ?? 0);
  byId('added').textContent = String(stats?.added ?? 0);
}

function foundText(found, added) {
  const media = found === 1 ? '1 mídia encontrada' : `${found} mídias encontradas`;
  if (!added) return `${media}; ${found === 1 ? 'ela já estava' : 'todas já estavam'} na lista do Plumora.`;
  return `${media}; ${added === 1 ? '1 nova' : `${added} novas`} na lista do Plumora.`;
}

async function capture() {
  const button = byId('capture');
  const result = byId('result');
  button.disabled = true;
  result.className = 'result';
  result.textContent = 'Procurando mídias na página…';
  const tab = await activeTab();
  try {
    const reply = await ext.tabs.sendMessage(tab.id, { type: 'plumora:capture-now' });
    if (!reply?.ok) throw new Error(reply?.error || 'sem resposta');
    result.textContent = reply.found ? foundText(reply.found, reply.added ?? 0)
      : 'Nenhuma mídia encontrada. Abra uma publicação ou role a página até as imagens aparecerem.';
    result.className = 'result ok';
  } catch (failure) {
    const noScript = /receiving end|could not establish|no matching/i.test(String(failure?.message));
    result.textContent = noScript
      ? 'Esta página não é do Instagram nem do Pinterest (ou foi aberta antes da extensão: recarregue-a).'
      : `Não foi possível enviar ao Plumora: ${failure.message}`;
    result.className = 'result error';
  } finally {
    button.disabled = false;
    await showStats(tab).catch(() => {});
  }
}

byId('capture').addEventListener('click', capture);
showService();
activeTab().then(showStats).catch(() => {});
