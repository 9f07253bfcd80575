// dyxd's status page: refreshes the server's view every few seconds from
// /api/ and offers the operator's actions once it has the token. The DOM is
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
  }

  function actionCell(job) {
    const td = el('td', undefined, { class: 'actions' });
    for (const [action, label] of [['hold', 'Hold'], ['release', 'Release'], ['cancel', 'Cancel']]) {
      td.appendChild(el('button', label, { type: 'button', 'data-action': action, 'data-job': job }));
      td.appendChild(document.createTextNode(' '));
    }
    const select = el('select', undefined, { 'data-move': job, 'aria-label': 'queue' });
    for (const q of queues) select.appendChild(el('option', q.queue + ' ' + q.type, { value: q.queue }));
    td.appendChild(select);
    td.appendChild(document.createTextNode(' '));
    td.appendChild(el('button', 'Move', { type: 'button', 'data-action': 'move', 'data-job': job }));
    return td;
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
    tr.appendChild(el('td', entry.owner));
    tr.appendChild(el('td', entry.title));
    return tr;
  }

  function showPipeline(status) {
    replaceRows(document.getElementById('ripping'), status.ripping ? [pairRow(status.ripping)] : []);
    replaceRows(document.getElementById('waiting'), status.waiting.map((e) => pairRow(e, 'rank')));
    replaceRows(document.getElementById('printing'), status.printing.map((e) => pairRow(e, 'slot')));
    const walk = document.getElementById('walk');
    if (walk) walk.textContent = 'Status walk: ' + status.jobs.join(' ');
  }

  // The same order as the server's: a stable sort of the queues' order.
  function sorted(rows) {
    const column = params.get('sort');
    if (!column) return rows;
    const key = column === 'rank' ? 'position' : column;
    const sign = params.get('order') === 'desc' ? -1 : 1;
    return rows
      .map((row, index) => ({ row, index }))
      .sort((a, b) => {
        const x = a.row[key];
        const y = b.row[key];
        let c = 0;
        if (typeof x === 'number' && typeof y === 'number') c = x - y;
        else c = text(x) < text(y) ? -1 : text(x) > text(y) ? 1 : 0;
        return c !== 0 ? sign * c : a.index - b.index;
      })
      .map((entry) => entry.row);
  }

  function showJobs(listing) {
    const rows = [];
    for (const q of listing.queues) for (const job of q.jobs) rows.push(job);
    const none = document.getElementById('no-jobs');
    if (none) none.hidden = rows.length !== 0;
    replaceRows(document.getElementById('jobs'), sorted(rows).map((job) => {
      const tr = el('tr', undefined, { 'data-job': job.job });
      tr.appendChild(el('td', job.queue));
      tr.appendChild(el('td', job.position));
      tr.appendChild(jobLink(job.job));
      for (const key of ['state', 'owner']) tr.appendChild(el('td', job[key]));
      tr.appendChild(el('td', job.title, { class: 'title' }));
      tr.appendChild(el('td', job.pages >= 0 ? job.pages : ''));  // below 0: not known
      for (const key of ['size', 'arrived_text']) tr.appendChild(el('td', job[key]));
      if (!readonly) tr.appendChild(actionCell(job.job));
      return tr;
    }));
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

  function showJob(job) {
    const skip = ['preparse', 'jobconf', 'sub_files'];
    replaceRows(document.getElementById('fields'), Object.entries(job)
      .filter(([key]) => !skip.includes(key))
      .map(([key, value]) => {
        const tr = el('tr');
        tr.appendChild(el('th', key));
        tr.appendChild(el('td', typeof value === 'object' && value !== null ? JSON.stringify(value) : value));
        return tr;
      }));
    for (const id of ['preparse', 'jobconf']) {
      replaceRows(document.getElementById(id), Object.entries(job[id] || {}).map(([key, value]) => {
        const tr = el('tr');
        tr.appendChild(el('td', key));
        tr.appendChild(el('td', value));
        return tr;
      }));
    }
    replaceRows(document.getElementById('subfiles'), (job.sub_files || []).map((f) => {
      const tr = el('tr');
      for (const key of ['index', 'name', 'size']) tr.appendChild(el('td', f[key]));
      return tr;
    }));
  }

  async function refresh() {
    try {
      const doc = await getJson('/api/queues');
      queues = doc.queues;
      if (view === 'queues') showQueues(doc);
      if (view === 'jobs') {
        const queue = params.get('queue');
        showJobs(await getJson('/api/jobs' + (queue ? '?queue=' + encodeURIComponent(queue) : '')));
      }
      if (view === 'jobs' || view === 'pipeline') showPipeline(await getJson('/api/pipeline'));
      if (view === 'job') showJob(await getJson('/api/jobs/' + encodeURIComponent(body.dataset.job)));
      refreshes += 1;
      body.dataset.refreshed = String(refreshes);
      showActions();
    } catch (error) {
      say('refresh failed: ' + error.message);
    }
  }

  async function act(button) {
    const job = button.dataset.job;
    const action = button.dataset.action;
    let path = '/api/jobs/' + encodeURIComponent(job) + '/' + action;
    if (action === 'move') {
      const select = button.parentNode.querySelector('select[data-move]');
      path += '?queue=' + encodeURIComponent(select.value);
    }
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
      say('job ' + job + ': ' + text(answer.error || response.status));
    } else {
      say('job ' + job + ': ' + action + ' done');
    }
    if (view === 'job' && action === 'cancel' && response.ok) window.location.assign('/');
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
    document.addEventListener('click', (event) => {
      const button = event.target.closest('button[data-action]');
      if (button) act(button);
    });
  }

  showActions();
  refresh();
  window.setInterval(refresh, REFRESH_MS);
})();
