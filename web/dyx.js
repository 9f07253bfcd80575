// dyxd's status page: refreshes the server's view every few seconds from
// /api/ and offers the operator's actions once it has the token (kept for
// the browser tab only, and forgotten on request). The rows offer only the
// actions the server says the job's state allows. The DOM is
// built with createElement and textContent only: no text from a job ever
// becomes markup.
'use strict';

(function () {
  const REFRESH_MS = 3000;
  const TOKEN_KEY = 'dyx-token';
  const body = document.body;
  const view = body.dataset.view;
  const readonly = body.dataset.readonly === '1';
  const params = new URLSearchParams(window.location.search);
  let queues = [];
  let refreshes = 0;

  function text(value) {
    return value === null || value === undefined ? '' : String(value);
  }

  function el(tag, content, attributes) {
    const node = document.createElement(tag);
    if (content !== undefined) node.textContent = text(content);
    for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
    return node;
  }

  function replaceRows(table, rows) {
    if (!table) return;
    const tbody = table.tBodies[0];
    while (tbody.firstChild) tbody.removeChild(tbody.firstChild);
    for (const row of rows) tbody.appendChild(row);
  }

  function jobLink(job) {
    const td = el('td');
    if (job === null || job === undefined) {
      td.textContent = 'non-spool';
    } else {
      td.appendChild(el('a', job, { href: '/jobs/' + encodeURIComponent(String(job)) }));
    }
    return td;
  }

  function token() {
    return window.sessionStorage.getItem(TOKEN_KEY);
  }

  function say(message) {
    const p = document.getElementById('message');
    if (p) p.textContent = message;
  }

  function showActions() {
    const have = !readonly && token() !== null;
    for (const node of document.querySelectorAll('.actions')) node.hidden = !have;
    const form = document.getElementById('token-form');
    if (form) form.hidden = readonly || have;
    const forget = document.getElementById('token-forget');
    if (forget) forget.hidden = readonly || !have;
  }

  const LABELS = { hold: 'Hold', release: 'Release', cancel: 'Cancel', reprint: 'Reprint' };

  function queueLabel(q) {
    return q.queue + ' ' + q.type + (q.name ? ' (' + q.name + ')' : '');
  }

  // The actions the job's state allows (the server says which), as the
  // server renders them: a move goes to another queue, nothing chosen first.
  function actionCell(job) {
    const td = el('td', undefined, { class: 'actions' });
    const allowed = job.actions || [];
    for (const action of allowed) {
      if (action === 'move') continue;
      td.appendChild(el('button', LABELS[action] || action,
        { type: 'button', 'data-action': action, 'data-job': job.job, 'data-title': text(job.title) }));
      td.appendChild(document.createTextNode(' '));
    }
    if (allowed.includes('move')) {
      const select = el('select', undefined,
        { 'data-action': 'move', 'data-job': job.job, 'aria-label': 'move to queue' });
      select.appendChild(el('option', 'Move to\u2026', { value: '', selected: '' }));
      for (const q of queues) {
        if (q.queue !== job.queue) select.appendChild(el('option', queueLabel(q), { value: q.queue }));
      }
      td.appendChild(select);
    }
    return td;
  }

  // A cell one line high: cut short on the page, whole on hover.
  function lineCell(value, cls) {
    return el('td', value, { class: cls, title: text(value) });
  }

  async function getJson(path) {
    const response = await fetch(path, { headers: { Accept: 'application/json' } });
    if (!response.ok) throw new Error(path + ': ' + response.status);
    return response.json();
  }

  function pairRow(entry, first) {
    const tr = el('tr');
    if (first) tr.appendChild(el('td', entry[first]));
    tr.appendChild(el('td', entry.key));
    tr.appendChild(jobLink(entry.job));
    tr.appendChild(el('td', entry.state));
    tr.appendChild(lineCell(entry.owner, 'owner'));
    tr.appendChild(lineCell(entry.title, 'title'));
    return tr;
  }

  function showStage(id, entries, first) {
    const table = document.getElementById(id);
    if (!table) return;
    replaceRows(table, entries.map((e) => pairRow(e, first)));
    table.parentNode.hidden = entries.length === 0;
  }

  function showPipeline(status) {
    showStage('ripping', status.ripping ? [status.ripping] : []);
    showStage('waiting', status.waiting, 'rank');
    showStage('printing', status.printing, 'slot');
    const idle = document.getElementById('pipeline-idle');
    if (idle) idle.hidden = Boolean(status.ripping || status.waiting.length || status.printing.length);
  }

  function showPrinter(printer) {
    const state = document.getElementById('printer-state');
    if (!state || !printer) return;
    state.textContent = printer.state;
    state.className = 'printer-' + printer.state;
    const line = document.getElementById('printer-job');
    while (line.firstChild) line.removeChild(line.firstChild);
    line.hidden = !printer.job;
    if (printer.job) {
      const j = printer.job;
      line.appendChild(document.createTextNode('job '));
      line.appendChild(el('a', j.job, { href: '/jobs/' + encodeURIComponent(String(j.job)) }));
      line.appendChild(document.createTextNode(' '));
      line.appendChild(el('span', j.name, { class: 'name' }));
      line.appendChild(document.createTextNode(': ' + j.stage + ', ' + j.pages + ' pages, '));
      line.appendChild(el('progress', undefined, { max: '100', value: String(j.percent) }));
      line.appendChild(document.createTextNode(' ' + j.percent + ' %'));
    }
    document.getElementById('printer-intake').textContent =
      printer.accepting ? 'accepting new jobs' : 'rejecting new jobs';
    const buttons = document.querySelector('.printer-actions');
    if (buttons) {
      while (buttons.firstChild) buttons.removeChild(buttons.firstChild);
      const stopped = printer.state === 'stopped';
      buttons.appendChild(el('button', stopped ? 'Resume printing' : 'Pause printing',
        { type: 'button', 'data-printer': stopped ? 'resume' : 'pause' }));
      buttons.appendChild(document.createTextNode(' '));
      buttons.appendChild(el('button', printer.accepting ? 'Reject new jobs' : 'Accept new jobs',
        { type: 'button', 'data-printer': printer.accepting ? 'reject' : 'accept' }));
    }
  }

  // The list's own query, for the refresh and the paging links.
  function listQuery(page) {
    const q = new URLSearchParams();
    for (const key of ['queue', 'owner', 'sort', 'order']) {
      if (params.get(key)) q.set(key, params.get(key));
    }
    if (page > 1) q.set('page', String(page));
    return q.toString();
  }

  function showPaging(doc) {
    const nav = document.getElementById('paging');
    if (!nav) return;
    while (nav.firstChild) nav.removeChild(nav.firstChild);
    nav.hidden = doc.pages <= 1;
    const link = (page, label, cls) => {
      const q = listQuery(page);
      return el('a', label, { href: '/' + (q ? '?' + q : ''), class: cls });
    };
    if (doc.page > 1) {
      nav.appendChild(link(doc.page - 1, '\u00ab previous', 'previous'));
      nav.appendChild(document.createTextNode(' '));
    }
    nav.appendChild(el('span', 'page ' + doc.page + ' of ' + doc.pages));
    if (doc.page < doc.pages) {
      nav.appendChild(document.createTextNode(' '));
      nav.appendChild(link(doc.page + 1, 'next \u00bb', 'next'));
    }
  }

  function showJobs(doc) {
    const none = document.getElementById('no-jobs');
    if (none) none.hidden = doc.jobs.length !== 0;
    const total = document.getElementById('total');
    if (total) total.textContent = doc.total + (doc.total === 1 ? ' job' : ' jobs');
    replaceRows(document.getElementById('jobs'), doc.jobs.map((job) => {
      const tr = el('tr', undefined, { 'data-job': job.job });
      tr.appendChild(el('td', job.queue));
      tr.appendChild(el('td', job.position));
      tr.appendChild(jobLink(job.job));
      tr.appendChild(el('td', job.state));
      tr.appendChild(lineCell(job.owner, 'owner'));
      tr.appendChild(lineCell(job.title, 'title'));
      tr.appendChild(el('td', job.pages >= 0 ? job.pages : ''));  // below 0: not known
      tr.appendChild(el('td', job.size));
      tr.appendChild(el('td', job.arrived_text, { class: 'time' }));
      if (!readonly) tr.appendChild(actionCell(job));
      return tr;
    }));
    showPaging(doc);
  }

  function showQueues(doc) {
    replaceRows(document.getElementById('queues'), doc.queues.map((q) => {
      const tr = el('tr');
      for (const key of ['queue', 'type', 'name']) tr.appendChild(el('td', q[key]));
      tr.appendChild(el('td', q.may_print ? 'yes' : 'no'));
      const td = el('td');
      td.appendChild(el('a', q.jobs, { href: '/?queue=' + encodeURIComponent(String(q.queue)) }));
      tr.appendChild(td);
      return tr;
    }));
  }

  function showHistory(doc) {
    const shown = doc.jobs.length;
    const total = document.getElementById('history-total');
    if (total) {
      total.textContent = (doc.total > shown ? 'the newest ' + shown + ' of ' : '') + doc.total +
        (doc.total === 1 ? ' finished job' : ' finished jobs');
    }
    const none = document.getElementById('no-history');
    if (none) none.hidden = shown !== 0;
    replaceRows(document.getElementById('history'), doc.jobs.map((j) => {
      const tr = el('tr', undefined, { 'data-id': j.id, class: 'result-' + j.result });
      tr.appendChild(el('td', j.id));
      tr.appendChild(j.job === null ? el('td') : jobLink(j.job));
      tr.appendChild(lineCell(j.title, 'title'));
      tr.appendChild(lineCell(j.owner, 'owner'));
      tr.appendChild(el('td', j.result, { class: 'result' }));
      tr.appendChild(el('td', j.ended_text, { class: 'time' }));
      tr.appendChild(lineCell(j.output, 'output'));
      tr.appendChild(el('td', j.reason));
      tr.appendChild(el('td', j.pages >= 0 ? j.pages : ''));
      tr.appendChild(el('td', j.size));
      return tr;
    }));
  }

  // The job page's rows name the member they show; the server decides
  // which rows there are and their labels.
  function fieldText(job, key) {
    if (key === 'queue') return job.queue + ' (' + job.queue_type + ')';
    if (key === 'pages') return job.pages >= 0 ? job.pages : '';
    const value = job[key];
    return typeof value === 'object' && value !== null ? JSON.stringify(value) : text(value);
  }

  function showJob(job) {
    for (const row of document.querySelectorAll('tr[data-key]')) {
      row.cells[1].textContent = fieldText(job, row.dataset.key);
    }
    const cell = document.querySelector('.job-actions td.actions');
    if (cell && !readonly) cell.replaceWith(actionCell(job));
  }

  function pad(n) {
    return String(n).padStart(2, '0');
  }

  function showUpdated() {
    const node = document.querySelector('#updated time');
    if (!node) return;
    const d = new Date();
    node.textContent = d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' +
      pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds());
  }

  async function refresh() {
    try {
      const doc = await getJson('/api/queues');
      queues = doc.queues;
      if (view === 'queues') showQueues(doc);
      if (view === 'jobs') {
        const page = Number(params.get('page') || '1');
        const q = listQuery(page);
        showJobs(await getJson('/api/joblist' + (q ? '?' + q : '')));
      }
      if (view === 'jobs' || view === 'pipeline') {
        const status = await getJson('/api/pipeline');
        showPrinter(status.printer);
        showPipeline(status);
      }
      if (view === 'history') showHistory(await getJson('/api/history'));
      if (view === 'job') showJob(await getJson('/api/jobs/' + encodeURIComponent(body.dataset.job)));
      refreshes += 1;
      body.dataset.refreshed = String(refreshes);
      showUpdated();
      showActions();
    } catch (error) {
      say('refresh failed: ' + error.message);
    }
  }

  async function post(path, what) {
    const response = await fetch(path, { method: 'POST', headers: { 'X-Dyx-Token': token() } });
    let answer = {};
    try {
      answer = await response.json();
    } catch (error) {
      answer = {};
    }
    if (response.status === 403 && !readonly) {
      window.sessionStorage.removeItem(TOKEN_KEY);
      say('the token was refused: give it again');
    } else if (!response.ok) {
      say(what + ': ' + text(answer.error || response.status));
    } else {
      say(what + ' done');
    }
    return response.ok;
  }

  async function act(control, queue) {
    const job = control.dataset.job;
    const action = control.dataset.action;
    if (action === 'cancel' &&
        !window.confirm('Cancel job ' + job + ' (' + text(control.dataset.title) + ')? It cannot be undone.')) {
      return;
    }
    let path = '/api/jobs/' + encodeURIComponent(job) + '/' + action;
    if (action === 'move') path += '?queue=' + encodeURIComponent(queue);
    const ok = await post(path, 'job ' + job + ': ' + action);
    if (view === 'job' && action === 'cancel' && ok) window.location.assign('/');
    await refresh();
  }

  async function switchPrinter(button) {
    await post('/api/printer/' + encodeURIComponent(button.dataset.printer),
      'printer: ' + button.dataset.printer);
    await refresh();
  }

  if (!readonly) {
    const form = document.getElementById('token-form');
    if (form) {
      form.addEventListener('submit', (event) => {
        event.preventDefault();
        const input = document.getElementById('token-input');
        window.sessionStorage.setItem(TOKEN_KEY, input.value.trim());
        input.value = '';
        say('');
        showActions();
      });
    }
    const forget = document.getElementById('token-forget');
    if (forget) {
      forget.addEventListener('click', () => {
        window.sessionStorage.removeItem(TOKEN_KEY);
        say('the token is forgotten');
        showActions();
      });
    }
    document.addEventListener('click', (event) => {
      const button = event.target.closest('button[data-action]');
      if (button) act(button);
      const printer = event.target.closest('button[data-printer]');
      if (printer) switchPrinter(printer);
    });
    document.addEventListener('change', (event) => {
      const select = event.target.closest('select[data-action="move"]');
      if (select && select.value !== '') act(select, select.value);
    });
  }

  showActions();
  refresh();
  window.setInterval(refresh, REFRESH_MS);
})();
